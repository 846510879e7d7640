/*
 * Checks the sums that turn movie times and volume levels into whole slider steps and back into
 * seek targets, limits included, against fixed expected values.
 */
#include "app/slider_math.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

TEST(SliderMath, SliderStepsTruncateAndStopAtTheEnd)
{
    // The position slider has 1000 steps: 620 / 7200 * 1000 is 86.1, cut to 86.
    const struct {
        double current, duration;
        int steps;
    } positions[] = {
        {620, 7200, 86},                         // a restart at 600 s, device at 20 s
        {7200, 7200, 1000}, {9000, 7200, 1000},  // past the end
        {1e300, 1, 1000},                        // limited before the conversion
        {0, 7200, 0},
    };
    for (const auto& p : positions)
        EXPECT_EQ(position_slider_value(Seconds(p.current), Seconds(p.duration)), p.steps) << p.current;

    // Volume has 100 steps and is cut, not rounded: 0.29 * 100 falls just below 29 in a double,
    // hence 28. Levels outside 0 to 1 stop at the ends.
    const struct {
        double level;
        int steps;
    } volumes[] = {{0.29, 28}, {0.5, 50}, {1.0, 100}, {0.0, 0}, {1.7, 100}, {-0.2, 0}};
    for (const auto& v : volumes)
        EXPECT_EQ(volume_slider_value(v.level), v.steps) << v.level;
}

TEST(SliderMath, SeekTargets)
{
    const auto relative = [](double movie_time, double step) {
        return relative_seek_target(Seconds(movie_time), Seconds(step)).count();
    };
    EXPECT_EQ(relative(100, -15), 85);
    // 10 - 15 would be -5, so the target stops at 0.
    EXPECT_EQ(relative(10, -15), 0);
    EXPECT_EQ(relative(100, 30), 130);
    EXPECT_EQ(relative(7190, 30), 7220);  // past the end goes through
    EXPECT_EQ(relative(620, 30), 650);
    EXPECT_EQ(slider_seek_target(Seconds(7200), 250).count(), 1800);
}

}  // namespace
}  // namespace reelhome
