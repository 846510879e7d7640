#include "player/tv_ending.h"

namespace reelhome {

std::optional<CastEnding> tv_ending(const CastStatus& status)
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
    if (*status.idle_reason == QLatin1String("ERROR"))
        return CastEnding::unplayable;
    if (*status.idle_reason == QLatin1String("FINISHED"))
        return CastEnding::finished;
    // CANCELLED (a stop from elsewhere), INTERRUPTED (another sender's movie)
    // and any reason a newer receiver may add.
    return CastEnding::stopped_on_tv;
}

}  // namespace reelhome
