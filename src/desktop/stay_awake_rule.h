#pragma once

#include "player/player_state.h"

#include <chrono>

namespace reelhome {

// A pause this long means the person has walked away: the computer may
// sleep again until playback resumes.
inline constexpr std::chrono::minutes paused_wake_limit{30};

// Whether the computer must stay awake for the TV: while the movie plays or
// restarts at a new position, and for a while when paused; not before the
// first frame, nor after Stop, the end, a failure. `paused_for` is how long
// the state has been paused (ignored otherwise).
bool should_stay_awake(const PlayerState& state, std::chrono::steady_clock::duration paused_for);

}  // namespace reelhome
