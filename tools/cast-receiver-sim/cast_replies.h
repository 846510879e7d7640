#pragma once

#include "cast/cast_frame.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>

namespace reelhome::sim {

class ReceiverConnection;

// The payloads and answers every part of the receiver makes.
QJsonObject typed(const char* type, const QJsonValue& request_id);
QJsonObject invalid_request(const QJsonValue& request_id, const char* reason);
QString message_type(const QJsonObject& payload);

// `payload` back to whoever sent `request`, on its namespace.
void reply(const std::shared_ptr<ReceiverConnection>& to, const CastMessage& request, const QJsonObject& payload);

}  // namespace reelhome::sim
