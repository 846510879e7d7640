/*
 * Builds the JSON payloads of the simulated receiver's messages and sends answers back over the
 * connection a request came in on.
 */
#include "cast-receiver-sim/cast_replies.h"

#include "cast-receiver-sim/receiver_connection.h"
#include "cast/cast_json.h"

namespace reelhome::sim {

QJsonObject typed(const char* type, const QJsonValue& request_id)
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("requestId"), request_id}};
}

QJsonObject invalid_request(const QJsonValue& request_id, const char* reason)
{
    QJsonObject payload = typed("INVALID_REQUEST", request_id);
    payload.insert(QStringLiteral("reason"), QString::fromLatin1(reason));
    return payload;
}

QString message_type(const QJsonObject& payload)
{
    // A type that is missing or not a string gives an empty string.
    return payload.value(QStringLiteral("type")).toString();
}

void reply(const std::shared_ptr<ReceiverConnection>& to, const CastMessage& request, const QJsonObject& payload)
{
    // Destination and source trade places, so the answer travels back to the sender.
    to->send(
        make_json_message(message_destination(request), message_source(request), message_namespace(request), payload));
}

}  // namespace reelhome::sim
