/*
 * Keeps the position as a stored value plus the time run since a mark, so no timer is needed and
 * position() works it out when asked. set_player_state and seek both store a new value and restart
 * the mark. The steady clock keeps changes of the system time from moving the position.
 */
#include "cast-receiver-sim/media_session.h"

#include <algorithm>

namespace reelhome::sim {

MediaSession::MediaSession(int id, QJsonObject media, QString player_state, std::optional<MediaTime> duration)
    : _id(id), _media(std::move(media)), _player_state(std::move(player_state)), _duration(duration)
{
}

void MediaSession::set_player_state(QString state)
{
    // The clock runs only while PLAYING: what it ran so far is kept.
    _position_at_mark = position();
    // The position above had to be read under the old state and mark. Playing for 5 s from 10
    // stores 15, and PAUSED then holds it there.
    _mark = std::chrono::steady_clock::now();
    _player_state = std::move(state);
}

MediaTime MediaSession::position() const
{
    // With a duration of 100, 10 s of playing from 95 gives 105, reported as 100. Without a
    // duration there is no upper limit.
    MediaTime position = _position_at_mark;
    if (_player_state == QLatin1String("PLAYING"))
        position += std::chrono::steady_clock::now() - _mark;
    if (_duration)
        position = std::min(position, *_duration);
    return std::max(MediaTime::zero(), position);
}

void MediaSession::seek(MediaTime position)
{
    if (_duration)
        position = std::min(position, *_duration);
    _position_at_mark = std::max(MediaTime::zero(), position);
    _mark = std::chrono::steady_clock::now();
}

QJsonObject MediaSession::status(const std::optional<IdleReason>& idle_reason) const
{
    // A given idle reason changes only this report; the stored player state stays as it was.
    QJsonObject entry{
        {QStringLiteral("mediaSessionId"), _id},
        {QStringLiteral("playbackRate"), 1},
        {QStringLiteral("playerState"), idle_reason ? QStringLiteral("IDLE") : _player_state},
        {QStringLiteral("currentTime"), position().count()},
        {QStringLiteral("supportedMediaCommands"), 12303},
        {QStringLiteral("volume"), QJsonObject{{QStringLiteral("level"), 1}, {QStringLiteral("muted"), false}}},
        {QStringLiteral("activeTrackIds"), _active_track_ids},
        {QStringLiteral("media"), _media},
        {QStringLiteral("currentItemId"), 1}};
    if (idle_reason)
        entry.insert(QStringLiteral("idleReason"), idle_reason_name(*idle_reason));
    return entry;
}

bool MediaSession::has_tracks(const QJsonArray& ids) const
{
    const QJsonArray tracks = _media.value(QStringLiteral("tracks")).toArray();
    // An empty list counts as known. Values compare with their JSON type, so the string "1" does
    // not match track 1.
    for (const QJsonValue& id : ids) {
        const bool known = std::any_of(tracks.begin(), tracks.end(), [&](const QJsonValue& track) {
            return track.toObject().value(QStringLiteral("trackId")) == id;
        });
        if (!known)
            return false;
    }
    return true;
}

}  // namespace reelhome::sim
