#pragma once

#include <algorithm>
#include <chrono>

namespace reelhome {

// Turns a time span given in seconds, the unit of the public calls, into the
// clock every wait runs on. NaN and anything not above zero mean "don't
// wait" rather than undefined behaviour in the conversion; a year stands for
// "never" and keeps now() plus the result from overflowing, infinity
// included.
inline std::chrono::steady_clock::duration seconds_to_duration(double seconds)
{
    constexpr double longest = 365.0 * 24 * 3600;
    if (!(seconds > 0.0))
        return std::chrono::steady_clock::duration::zero();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, longest)));
}

}  // namespace reelhome
