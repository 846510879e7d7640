#pragma once

#include "base/seconds.h"

#include <QString>

#include <optional>

namespace reelhome {

// What the TV's media player is doing. A state this program does not know
// (a newer receiver's "LOADING", say) reads as buffering: neither playing
// nor ended.
enum class Playback { idle, buffering, playing, paused };

// Why the TV's media player went idle: the movie ran to its end, a stop from
// elsewhere, another sender's movie took over, or the TV could not fetch or
// decode it; `other` is a reason this program does not know.
enum class IdleReason { finished, cancelled, interrupted, error, other };

Playback playback_from_wire(const QString& player_state);
IdleReason idle_reason_from_wire(const QString& idle_reason);

// The last media status as the device reported it; each value may be missing
// (or null on the wire, which reads the same).
struct MediaStatusSnapshot {
    std::optional<Playback> playback;
    std::optional<Seconds> position;
    std::optional<Seconds> duration;
    // Why the movie this sender loaded went idle, once it has. Kept until the
    // next load, also when another sender's media follows it.
    std::optional<IdleReason> idle_reason = std::nullopt;

    bool operator==(const MediaStatusSnapshot&) const = default;
};

}  // namespace reelhome
