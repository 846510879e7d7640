/*
 * Maps the player's state and the cast movie to the values an MPRIS client reads, keeping nothing
 * between calls. Status and control read the same phase differently: a new cast being prepared
 * shows as Stopped, yet can already be controlled.
 */
#include "desktop/mpris_values.h"

#include <QDBusObjectPath>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace reelhome {

QString mpris_playback_status(const PlayerState& state)
{
    switch (state.phase) {
        case PlayerPhase::playing:
            return QStringLiteral("Playing");
        case PlayerPhase::paused:
            return QStringLiteral("Paused");
        case PlayerPhase::preparing:
            // A restart moves the movie that plays; a new cast is not
            // playing yet.
            return state.restart_at ? QStringLiteral("Playing") : QStringLiteral("Stopped");
        case PlayerPhase::idle:
        case PlayerPhase::stopped:
        case PlayerPhase::ended:
        case PlayerPhase::failed:
            break;
    }
    return QStringLiteral("Stopped");
}

bool mpris_can_control(const PlayerState& state)
{
    return state.phase == PlayerPhase::preparing || state.phase == PlayerPhase::playing ||
           state.phase == PlayerPhase::paused;
}

std::int64_t mpris_microseconds(Seconds time)
{
    const double seconds = time.count();
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0;
    // The cap holds the product at 1e18, below the 64-bit limit of about 9.2e18, past which
    // llround has no defined result. 1.5 s gives 1500000.
    return std::llround(std::min(seconds, 1e12) * 1e6);
}

QVariantMap mpris_metadata(const MprisTrack& track)
{
    if (track.id.isEmpty())
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track.id))},
        {QStringLiteral("xesam:title"), track.title},
        {QStringLiteral("xesam:url"), QUrl::fromLocalFile(track.movie).toString(QUrl::FullyEncoded)},
    };
    // A length of 0 would read as an empty movie, so the key is left out. QtDBus sends qlonglong
    // as a 64-bit integer; std::int64_t can be plain long, which it has no type for.
    if (track.duration > Seconds(0))
        metadata.insert(QStringLiteral("mpris:length"),
                        QVariant::fromValue<qlonglong>(mpris_microseconds(track.duration)));
    return metadata;
}

}  // namespace reelhome
