#include "player/device_ending.h"

namespace reelhome {

std::optional<CastEnding> device_ending(const CastStatus& status)
{
    if (status.empty())
        return std::nullopt;
    // The lost connection comes first: whatever else the status holds was
    // heard before it and may be stale.
    if (status.connection_lost)
        return CastEnding::connection_lost;
    if (status.media_app_closed)
        return CastEnding::taken_over;
    if (!status.idle_reason)
        return std::nullopt;
    switch (*status.idle_reason) {
        case IdleReason::error:
            return CastEnding::unplayable;
        case IdleReason::finished:
            return CastEnding::finished;
        case IdleReason::cancelled:    // a stop from elsewhere
        case IdleReason::interrupted:  // another sender's movie
        case IdleReason::other:        // a reason a newer receiver may add
            break;
    }
    return CastEnding::stopped_on_tv;
}

}  // namespace reelhome
