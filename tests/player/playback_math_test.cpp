/*
 * Checks the arithmetic behind a player's sliders, jumps and subtitle tracks with fixed inputs and
 * exact results. No state is shared between the tests, so they can run in any order.
 */
#include "player/playback_math.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace reelhome {
namespace {

TEST(PlaybackMath, SliderStepsTruncateAndStopAtTheEnd)
{
    // The slider has 1000 steps: 620 / 7200 * 1000 = 86.1, cut to 86.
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
        EXPECT_EQ(position_slider_value(p.current, p.duration), p.steps) << p.current;

    const struct {
        double level;
        int steps;
    } volumes[] = {{0.29, 28}, {0.5, 50}, {1.0, 100}, {0.0, 0}, {1.7, 100}, {-0.2, 0}};
    // In binary floating point 0.29 * 100 comes out just under 29, so truncating gives 28 where
    // rounding would give 29.
    for (const auto& v : volumes)
        EXPECT_EQ(volume_slider_value(v.level), v.steps) << v.level;
}

TEST(PlaybackMath, SeekTargets)
{
    EXPECT_EQ(relative_seek_target(100, -15), 85);
    EXPECT_EQ(relative_seek_target(10, -15), 0);
    EXPECT_EQ(relative_seek_target(100, 30), 130);
    EXPECT_EQ(relative_seek_target(7190, 30), 7220);  // past the end goes through
    EXPECT_EQ(relative_seek_target(620, 30), 650);
    EXPECT_EQ(slider_seek_target(7200, 250), 1800);
}

TEST(PlaybackMath, SubtitleTokensAndTrackIds)
{
    // 32 lowercase hex digits without hyphens; the thirteenth is the version, the seventeenth the
    // variant.
    const QRegularExpression v4(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString token = new_subtitle_token();
        EXPECT_TRUE(v4.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 20u);

    // The id is the first seven hex digits plus 1, so it is at least 1: "0000001" gives 2, and
    // "fffffff" gives 268435456, which fits a 32-bit int.
    EXPECT_EQ(subtitle_track_id(QStringLiteral("0000000f00000000")), 1);  // seven digits, not eight
    EXPECT_EQ(subtitle_track_id(QStringLiteral("00000010")), 2);
    EXPECT_EQ(subtitle_track_id(QStringLiteral("fffffffabc")), 268435456);
}

}  // namespace
}  // namespace reelhome
