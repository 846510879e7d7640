#pragma once

#include "cast-receiver-sim/idle_reason.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace reelhome::sim {

// A position in the media, in the seconds the media namespace counts.
using MediaTime = std::chrono::duration<double>;

// One loaded media: what was loaded, which tracks show, and the clock that
// moves its position on in real time while it plays.
class MediaSession {
public:
    // `duration`, when known, is where the clock stops.
    MediaSession(int id, QJsonObject media, QString player_state, std::optional<MediaTime> duration);

    int id() const { return _id; }
    // PLAYING, PAUSED or BUFFERING.
    const QString& player_state() const { return _player_state; }
    void set_player_state(QString state);
    MediaTime position() const;
    void seek(MediaTime position);
    void set_active_track_ids(QJsonArray ids) { _active_track_ids = std::move(ids); }
    // True when every id names a track of the loaded media.
    bool has_tracks(const QJsonArray& ids) const;

    // The session's entry in a MEDIA_STATUS; IDLE for `idle_reason` when given.
    QJsonObject status(const std::optional<IdleReason>& idle_reason = {}) const;

private:
    int _id;
    QJsonObject _media;
    QJsonArray _active_track_ids;
    QString _player_state;
    std::optional<MediaTime> _duration;
    MediaTime _position_at_mark{0};
    std::chrono::steady_clock::time_point _mark = std::chrono::steady_clock::now();
};

}  // namespace reelhome::sim
