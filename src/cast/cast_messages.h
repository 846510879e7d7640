#pragma once

#include "cast/device_status.h"
#include "cast/media_load.h"
#include "cast/media_status.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace reelhome {

// A well-formed message whose content breaks the protocol (a field of the
// wrong type, a status without its required parts).
class CastProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The payload of a media LOAD request.
QJsonObject build_load_request(qint64 request_id, const MediaLoad& load);

// The textTrackStyle a look asks of the receiver, in a LOAD's media or an
// EDIT_TRACKS_INFO.
QJsonObject text_track_style(const SubtitleLook& look);

// The "type" of a payload; throws when missing or not text.
QString message_type(const QJsonObject& payload);

// The "requestId" of a reply, when it carries a whole number.
std::optional<qint64> reply_request_id(const QJsonObject& payload);

struct ReceiverStatus {
    DeviceStatusSnapshot device;
    // The running media receiver application, when it is the one we launch.
    std::optional<QString> media_transport_id;
};

// Reads a RECEIVER_STATUS payload.
ReceiverStatus parse_receiver_status(const QJsonObject& payload, const QString& media_app_id);

struct MediaStatusEntry {
    qint64 media_session_id = 0;
    MediaStatusSnapshot snapshot;
    bool has_media = false;  // false: the device left out the media description
};

// Reads a MEDIA_STATUS payload: the first entry of its status list, or none
// when the list is empty (no media session).
std::optional<MediaStatusEntry> parse_media_status(const QJsonObject& payload);

}  // namespace reelhome
