/*
 * Converts between times, levels and slider steps with functions that keep no state.
 */
#include "app/slider_math.h"

#include <algorithm>
#include <cmath>

namespace reelhome {

int position_slider_value(Seconds current, Seconds duration)
{
    // Limit before converting: a time past the end must not overflow.
    const double steps = std::min(1000.0, 1000.0 * (current / duration));
    if (!(steps > 0))
        return 0;
    return static_cast<int>(std::trunc(steps));
}

int volume_slider_value(double level)
{
    const double steps = std::clamp(level, 0.0, 1.0) * 100.0;
    // NaN passes through clamp unchanged, and converting it to int would be undefined, so it
    // becomes 0.
    return std::isnan(steps) ? 0 : static_cast<int>(std::trunc(steps));
}

Seconds relative_seek_target(Seconds movie_time, Seconds step)
{
    // From 5 s, a step of -10 s gives 0.
    return std::max(Seconds(0), movie_time + step);
}

Seconds slider_seek_target(Seconds duration, int slider_value)
{
    return duration * slider_value / 1000.0;
}

}  // namespace reelhome
