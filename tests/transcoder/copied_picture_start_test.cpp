/*
 * Tests how the real start of a copied picture is found: a copy begins on a keyframe, which may
 * lie before the time asked for. The first test checks the ffmpeg command for the look-up, derived
 * from the conversion's own arguments. The second checks the reading of the framecrc listing that
 * such a command prints. Neither runs ffmpeg.
 */
#include "transcoder/copied_picture_start.h"
#include "transcoder/hls_transcoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace reelhome {
namespace {

using Args = std::vector<QString>;

// The look-up must seek exactly as the conversion does: whatever comes
// before the input in the conversion's command comes before it here too.
TEST(CopiedPictureStart, SeeksWithTheConversionsOwnInputOptionsAndListsOnePacket)
{
    // The encoder may be empty because a copied picture uses none. Everything up to and including
    // the input is kept; the HLS output options give way to a one-frame listing on standard
    // output.
    const Args conversion = HLSTranscoder::command_line("/f", "/m.mkv", Seconds(10.05), QString(), "/o",
                                                        ConversionPlan{true, false, 0, SegmentFormat::fmp4});
    const Args expected{"/f",   "-hide_banner", "-loglevel", "warning", "-nostdin",  "-noaccurate_seek",
                        "-ss",  "10.050",       "-i",        "/m.mkv",  "-copyts",   "-start_at_zero",
                        "-map", "0:v:0",        "-c:v",      "copy",    "-frames:v", "1",
                        "-f",   "framecrc",     "-"};
    EXPECT_EQ(copied_picture_start_command(conversion), expected);
    EXPECT_TRUE(copied_picture_start_command({"/f", "-hide_banner"}).empty()) << "no input, no look-up";
}

TEST(CopiedPictureStart, ReadsTheFirstPacketsPresentationTimeInItsTimeBase)
{
    const QByteArray header =
        "#format: frame checksums\n#version: 2\n#hash: CRC-32\n#extradata 0:       47, 0x424c0fd4\n";
    // The time is the third column, the pts, times the time base: 8005 × 1/1000 = 8.005 s, and not
    // the dts of 7925 beside it. Without a usable time base or pts the answer is no value, never
    // 0, which would look like a real start.
    const struct {
        const char* description;
        QByteArray listing;
        std::optional<Seconds> time;
    } cases[] = {
        {"milliseconds, as Matroska counts",
         header + "#tb 0: 1/1000\n#media_type 0: video\n0,       7925,       8005,       40,     4981, 0xc8bda4c8\n",
         Seconds(8.005)},
        {"a 90 kHz clock, later packets ignored",
         header + "#tb 0: 1/90000\n0, 900000, 907200, 3600, 100, 0x1\n0, 903600, 903600, 3600, 50, 0x2\n",
         Seconds(907200.0 / 90000.0)},
        {"no packet at all", header + "#tb 0: 1/1000\n", std::nullopt},
        {"a packet before any time base", "0, 1, 2, 40, 100, 0x1\n", std::nullopt},
        {"no pts", "#tb 0: 1/1000\n0, 1, N/A, 40, 100, 0x1\n", std::nullopt},
        {"a time base that divides by zero", "#tb 0: 1/0\n0, 1, 2, 40, 100, 0x1\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Seconds> time = first_packet_time_from_framecrc(c.listing);
        // An assertion, so that neither optional is read below unless both have a value.
        ASSERT_EQ(time.has_value(), c.time.has_value()) << c.description;
        if (time) {
            EXPECT_NEAR(time->count(), c.time->count(), 1e-9) << c.description;
        }
    }
}

}  // namespace
}  // namespace reelhome
