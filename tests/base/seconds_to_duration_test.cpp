/*
 * Pins the range of seconds_to_duration, which turns a number of seconds into a steady-clock
 * duration between zero and 365 days, with NaN giving zero.
 */
#include "base/seconds_to_duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

TEST(SecondsToDuration, SaturatesAtBothEndsAndConvertsBetween)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::chrono::steady_clock::duration year = 365 * 24h;
    const struct {
        double seconds;
        std::chrono::steady_clock::duration expected;
    } cases[] = {
        {nan, 0s},     {-inf, 0s},  {-1.5, 0s},         {0.0, 0s},   {-0.0, 0s},
        {0.25, 250ms}, {35.0, 35s}, {31536000.0, year}, {inf, year}, {1e300, year},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seconds_to_duration(c.seconds), c.expected) << c.seconds;
}

TEST(SecondsToDuration, LongestWaitStillMakesADeadlineInTheFuture)
{
    // The largest double is cut down to a year, so the sum stays within the clock's range; an
    // overflow could put the deadline in the past.
    const auto now = std::chrono::steady_clock::now();
    EXPECT_GT(now + seconds_to_duration(std::numeric_limits<double>::max()), now + 364 * 24h);
}

}  // namespace
}  // namespace reelhome
