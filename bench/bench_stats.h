#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace reelhome::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Timings on a shared machine have outliers in both directions; the median
// of a few runs is what the benchmarks compare.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace reelhome::bench
