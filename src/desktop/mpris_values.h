#pragma once

#include "base/seconds.h"

#include "player/player_state.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace reelhome {

// How the core's state reads to an MPRIS client; pure, so each mapping can
// be checked without a bus.

// "Playing", "Paused" or "Stopped".
QString mpris_playback_status(const PlayerState& state);
// While a cast is on its way or plays (also paused): the playback commands
// have a movie of ours to act on.
bool mpris_can_control(const PlayerState& state);
std::int64_t mpris_microseconds(Seconds time);

// The movie a cast is about, as the desktop shows it.
struct MprisTrack {
    QString id;  // an object path, new for every cast
    QString movie;
    QString title;        // as the window shows it
    Seconds duration{0};  // 0 when unknown
    bool operator==(const MprisTrack&) const = default;
};
// The Metadata map: trackid, title and URL, and the length when known;
// the "no track" id alone when nothing was cast.
QVariantMap mpris_metadata(const MprisTrack& track);

}  // namespace reelhome
