/*
 * Maps each way a movie can end to a fixed sentence; the status overload gets its ending from
 * device_ending and shares the enum overload's wording.
 */
#include "app/cast_ending.h"

#include "player/device_ending.h"

namespace reelhome {

QString cast_ending_text(CastEnding ending, const QString& device_name)
{
    switch (ending) {
        case CastEnding::connection_lost:
            // Only this text uses the name; an empty one gives "Lost the connection to the TV".
            return QStringLiteral("Lost the connection to ") +
                   (device_name.isEmpty() ? QStringLiteral("the TV") : device_name);
        case CastEnding::taken_over:
            return QStringLiteral("Another app took over the TV");
        case CastEnding::unplayable:
            return QStringLiteral("The TV could not play the movie");
        case CastEnding::finished:
            return QStringLiteral("Finished");
        case CastEnding::conversion_stopped:
            return QStringLiteral("The conversion stopped before the end of the movie");
        // Leaves the switch so the final return also covers values outside the enumerators;
        // without a default label, compilers can warn about an unhandled ending.
        case CastEnding::stopped_on_tv:
            break;
    }
    return QStringLiteral("Stopped on the TV");
}

std::optional<QString> cast_ending_text(const CastStatus& status, const QString& device_name)
{
    const std::optional<CastEnding> ending = device_ending(status);
    if (!ending)
        return std::nullopt;
    return cast_ending_text(*ending, device_name);
}

}  // namespace reelhome
