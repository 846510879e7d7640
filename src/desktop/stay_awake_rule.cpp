#include "desktop/stay_awake_rule.h"

namespace reelhome {

bool should_stay_awake(const PlayerState& state, std::chrono::steady_clock::duration paused_for)
{
    switch (state.phase) {
        case PlayerPhase::playing:
            return true;
        case PlayerPhase::paused:
            return paused_for < paused_wake_limit;
        case PlayerPhase::preparing:
            // A restart moves the movie that plays; a new cast has not
            // started playing yet.
            return state.restart_at.has_value();
        case PlayerPhase::idle:
        case PlayerPhase::stopped:
        case PlayerPhase::ended:
        case PlayerPhase::failed:
            return false;
    }
    return false;
}

}  // namespace reelhome
