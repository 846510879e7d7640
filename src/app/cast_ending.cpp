#include "cast_ending.h"

namespace reelhome {

std::optional<QString> cast_ending_text(const CastStatus& status, const QString& device_name)
{
    if (status.empty())
        return std::nullopt;
    // The lost connection comes first: whatever else the status holds was
    // heard before it and may be stale.
    if (status.connection_lost) {
        return QStringLiteral("Lost the connection to ") +
               (device_name.isEmpty() ? QStringLiteral("the TV") : device_name);
    }
    if (status.media_app_closed)
        return QStringLiteral("Another app took over the TV");
    if (!status.idle_reason)
        return std::nullopt;
    if (*status.idle_reason == QLatin1String("ERROR"))
        return QStringLiteral("The TV could not play the movie");
    if (*status.idle_reason == QLatin1String("FINISHED"))
        return QStringLiteral("Finished");
    // CANCELLED (a stop from elsewhere), INTERRUPTED (another sender's movie)
    // and any reason a newer receiver may add.
    return QStringLiteral("Stopped on the TV");
}

}  // namespace reelhome
