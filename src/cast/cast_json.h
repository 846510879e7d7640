#pragma once

#include "cast/cast_frame.h"

#include <QJsonObject>
#include <QString>

namespace reelhome {

// Builds a CastMessage whose payload is `payload` as compact JSON text.
CastMessage make_json_message(const QString& source_id, const QString& destination_id, const QString& name_space,
                              const QJsonObject& payload);

// The JSON object carried by a STRING message. Throws FrameError when the
// payload is binary, not JSON, or not a JSON object.
QJsonObject read_json_payload(const CastMessage& message);

// The message's fields as QStrings, for comparison with the namespace
// constants.
QString message_namespace(const CastMessage& message);
QString message_source(const CastMessage& message);
QString message_destination(const CastMessage& message);

}  // namespace reelhome
