/*
 * Maps protocol words to enums by exact, case-sensitive match, with a fallback for any other word.
 */
#include "cast/media_status.h"

namespace reelhome {

Playback playback_from_wire(const QString& player_state)
{
    if (player_state == QLatin1String("IDLE"))
        return Playback::idle;
    if (player_state == QLatin1String("PLAYING"))
        return Playback::playing;
    if (player_state == QLatin1String("PAUSED"))
        return Playback::paused;
    // Also covers words not listed, such as LOADING: an unknown state must not look idle, which
    // LoadTracker reads as an ending.
    return Playback::buffering;
}

IdleReason idle_reason_from_wire(const QString& idle_reason)
{
    if (idle_reason == QLatin1String("FINISHED"))
        return IdleReason::finished;
    if (idle_reason == QLatin1String("CANCELLED"))
        return IdleReason::cancelled;
    if (idle_reason == QLatin1String("INTERRUPTED"))
        return IdleReason::interrupted;
    if (idle_reason == QLatin1String("ERROR"))
        return IdleReason::error;
    // Unknown reasons stay apart from error, which alone makes a load refused.
    return IdleReason::other;
}

}  // namespace reelhome
