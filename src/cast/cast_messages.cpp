/*
 * Translates between the program's own structs and the JSON payloads exchanged with a Cast device.
 * The builders turn a MediaLoad and its subtitle look into a LOAD request. The parsers turn status
 * payloads into snapshots, reading each field through small helpers that return nothing for an
 * absent or null value and throw CastProtocolError for one of the wrong type. No state is kept
 * between calls, so the functions can be called in any order and from several threads.
 */
#include "cast/cast_messages.h"

#include <QJsonArray>

#include <cmath>

namespace reelhome {

namespace {

// `what` completes the sentence, so callers pass a bare noun phrase such as "volume level".
// CastSession::read_more catches the exception and ends the connection with this text as its
// error.
[[noreturn]] void bad(const char* what)
{
    throw CastProtocolError(std::string("The Cast device sent an invalid ") + what);
}

// Null and absent both read as "missing"; any other non-number is a fault.
std::optional<double> optional_number(const QJsonObject& object, const QString& key, const char* what)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        bad(what);
    return value.toDouble();
}

std::optional<QString> optional_text(const QJsonObject& object, const QString& key, const char* what)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        bad(what);
    return value.toString();
}

// Returning an empty object for a missing one lets callers look up inner keys without a check of
// their own; those lookups then read as missing too.
QJsonObject object_or_empty(const QJsonObject& object, const QString& key, const char* what)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        bad(what);
    return value.toObject();
}

bool is_whole_number(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Below 9.0e15, which is under 2^53, a double holds whole numbers exactly, so the casts to
    // qint64 made after this check neither round nor overflow. 42.0 passes; 42.5 and 1e16 do not.
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15;
}

}  // namespace

QJsonObject text_track_style(const SubtitleLook& look)
{
    static const double scales[] = {0.75, 1.0, 1.5, 2.0};
    // The enum value is the index into the table, so the sizes must run from 0 to 3 in the table's
    // order; a fifth size needs a fifth scale here.
    QJsonObject style{{"fontScale", scales[static_cast<int>(look.size)]},
                      {"foregroundColor", "#FFFFFFFF"},
                      {"fontGenericFamily", "SANS_SERIF"}};
    switch (look.style) {
        case SubtitleStyle::outline:
            style["edgeType"] = "OUTLINE";
            style["edgeColor"] = "#000000FF";
            break;
        case SubtitleStyle::shadow:
            style["edgeType"] = "DROP_SHADOW";
            style["edgeColor"] = "#000000FF";
            break;
        case SubtitleStyle::box:
            // Dark enough to read white text on a bright picture.
            style["edgeType"] = "NONE";
            style["backgroundColor"] = "#000000C0";
            break;
    }
    return style;
}

QJsonObject build_load_request(qint64 request_id, const MediaLoad& load)
{
    QJsonObject media{
        {"contentId", load.url},
        {"contentType", load.content_type},
        {"streamType", load.stream_type},
        {"metadata", QJsonObject{{"metadataType", 0}, {"title", load.title}}},
    };
    QJsonObject request{
        {"type", "LOAD"},
        {"requestId", request_id},
        {"autoplay", load.autoplay},
    };
    // A start at zero or before is left out of the request instead of being sent as 0.
    if (load.start_at > Seconds(0))
        request["currentTime"] = load.start_at.count();
    if (load.fmp4_segments) {
        media["hlsSegmentFormat"] = "fmp4";
        media["hlsVideoSegmentFormat"] = "fmp4";
    }
    // Without subtitles the request carries no tracks, no style and no activeTrackIds.
    if (!load.subtitles.empty()) {
        QJsonArray tracks;
        for (const SubtitleTrack& track : load.subtitles) {
            tracks.append(QJsonObject{
                {"trackId", track.id},
                {"type", "TEXT"},
                {"subtype", "SUBTITLES"},
                {"trackContentId", track.url},
                {"trackContentType", track.mime},
                {"language", track.language},
                {"name", track.name},
            });
        }
        media["tracks"] = tracks;
        media["textTrackStyle"] = text_track_style(load.subtitle_look);
        // Said even when none shows: a receiver left to choose may show one.
        request["activeTrackIds"] = load.shown_subtitle ? QJsonArray{*load.shown_subtitle} : QJsonArray{};
    }
    // QJsonObject has value semantics, so this stores a copy. It has to come after the segment
    // formats and tracks are filled in, or they would be missing from the request.
    request["media"] = media;
    return request;
}

QString message_type(const QJsonObject& payload)
{
    const QJsonValue type = payload.value("type");
    if (!type.isString())
        bad("message without a type");
    return type.toString();
}

// More lenient than message_type: a missing, fractional or non-numeric id gives no value rather
// than an exception, so a message that answers no request can still be handled.
std::optional<qint64> reply_request_id(const QJsonObject& payload)
{
    const QJsonValue id = payload.value("requestId");
    if (!is_whole_number(id))
        return std::nullopt;
    return static_cast<qint64>(id.toDouble());
}

ReceiverStatus parse_receiver_status(const QJsonObject& payload, const QString& media_app_id)
{
    const QJsonValue status_value = payload.value("status");
    if (!status_value.isObject())
        bad("receiver status");
    const QJsonObject status = status_value.toObject();

    ReceiverStatus result;
    const QJsonObject volume = object_or_empty(status, "volume", "volume");
    // Key presence and value are kept apart because CastService::status treats them differently:
    // {"level": null} gives true with no value and is shown as 0.0, while an absent key gives
    // false and is shown as 0.5.
    result.device.has_volume_level = volume.contains("level");
    result.device.volume_level = optional_number(volume, "level", "volume level");

    const QJsonValue apps = status.value("applications");
    if (!apps.isUndefined() && !apps.isNull() && !apps.isArray())
        bad("application list");
    for (const QJsonValue& app_value : apps.toArray()) {
        if (!app_value.isObject())
            bad("application entry");
        const QJsonObject app = app_value.toObject();
        // An entry without an appId compares unequal to the wanted id and is skipped like a
        // foreign application. Should two entries match, the later one's transport id is kept.
        if (optional_text(app, "appId", "application id") != media_app_id)
            continue;
        const std::optional<QString> transport = optional_text(app, "transportId", "transport id");
        if (!transport || transport->isEmpty())
            bad("application without a transport id");
        result.media_transport_id = transport;
    }
    return result;
}

std::optional<MediaStatusEntry> parse_media_status(const QJsonObject& payload)
{
    const QJsonValue list = payload.value("status");
    if (!list.isArray())
        bad("media status");
    const QJsonArray entries = list.toArray();
    if (entries.isEmpty())
        return std::nullopt;
    if (!entries.first().isObject())
        bad("media status entry");
    const QJsonObject entry = entries.first().toObject();

    MediaStatusEntry result;
    const QJsonValue session = entry.value("mediaSessionId");
    // The session id is the one field an entry must have; the others may be missing and then leave
    // the snapshot's defaults in place.
    if (!is_whole_number(session))
        bad("media session id");
    result.media_session_id = static_cast<qint64>(session.toDouble());
    if (const auto state = optional_text(entry, "playerState", "player state"))
        result.snapshot.playback = playback_from_wire(*state);
    if (const auto position = optional_number(entry, "currentTime", "playback position"))
        result.snapshot.position = Seconds(*position);
    // An idle reason is read only for an idle player, so one sent along with another state is
    // ignored, even when malformed.
    if (result.snapshot.playback == Playback::idle)
        if (const auto reason = optional_text(entry, "idleReason", "idle reason"))
            result.snapshot.idle_reason = idle_reason_from_wire(*reason);
    // Recorded separately from the duration, so a reader can tell an entry without a media
    // description from one whose description merely lacks a duration.
    result.has_media = entry.contains("media") && !entry.value("media").isNull();
    const QJsonObject media = object_or_empty(entry, "media", "media description");
    if (const auto duration = optional_number(media, "duration", "duration"))
        result.snapshot.duration = Seconds(*duration);
    return result;
}

}  // namespace reelhome
