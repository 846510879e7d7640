/*
 * Translates between Qt's JSON and string types and the protobuf Cast message, in both directions.
 * Unusable payloads raise FrameError, the type the frame decoder throws, so one handler can cover
 * both.
 */
#include "cast/cast_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace reelhome {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString from_utf8(const std::string& text)
{
    // Passing the length keeps text after an embedded NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CastMessage make_json_message(const QString& source_id, const QString& destination_id, const QString& name_space,
                              const QJsonObject& payload)
{
    CastMessage message;
    // encode_frame refuses a message with a required field unset, so check the schema before
    // dropping a setter here.
    message.set_protocol_version(CastMessage::CASTV2_1_0);
    message.set_source_id(utf8(source_id));
    message.set_destination_id(utf8(destination_id));
    message.set_namespace_(utf8(name_space));
    message.set_payload_type(CastMessage::STRING);
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    message.set_payload_utf8(json.constData(), static_cast<std::size_t>(json.size()));
    return message;
}

QJsonObject read_json_payload(const CastMessage& message)
{
    // The declared type does not prove that the text is there, and protobuf would hand out an
    // empty default for an absent field.
    if (message.payload_type() != CastMessage::STRING || !message.has_payload_utf8())
        throw FrameError("The Cast device sent a message without a text payload");
    const std::string& text = message.payload_utf8();
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError)
        throw FrameError("The Cast device sent a message that is not valid JSON");
    // Valid JSON such as [1] stops here; object() would turn it into an empty object and hide the
    // mistake.
    if (!document.isObject())
        throw FrameError("The Cast device sent a JSON message that is not an object");
    return document.object();
}

QString message_namespace(const CastMessage& message)
{
    return from_utf8(message.namespace_());
}
QString message_source(const CastMessage& message)
{
    return from_utf8(message.source_id());
}
QString message_destination(const CastMessage& message)
{
    return from_utf8(message.destination_id());
}

}  // namespace reelhome
