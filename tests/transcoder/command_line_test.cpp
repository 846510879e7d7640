/*
 * Compares argument vectors from HLSTranscoder::command_line, and offset texts from format_offset,
 * with expected values, without starting ffmpeg. The first two tests pin whole command lines. The
 * others look at the part that a seek, a source name, a conversion plan, a segment format or an
 * encoder changes, and find it by position or by search. Nothing is shared between the tests, so
 * they hold in any order.
 */
#include "transcoder/hls_transcoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace reelhome {
namespace {

using Args = std::vector<QString>;

// A start of exactly 0 leaves out "-ss" altogether, so "-i" follows "-nostdin" directly. Later
// tests count on this when they read the input at index 5.
TEST(CommandLine, LibX264WithoutSeek)
{
    // The quotes keep the comma inside min() from ending the scale filter. A 3840-wide picture
    // comes out 1920 wide and a 1280-wide one stays at 1280; the -2 keeps the proportions and
    // makes the height even, as yuv420p needs. The "?" in "0:a:0?" makes the sound optional, so a
    // film without any still converts.
    const Args expected{
        "/opt/ffmpeg",
        "-hide_banner",
        "-loglevel",
        "warning",
        "-nostdin",
        "-i",
        "/movies/A film.mkv",
        "-map",
        "0:v:0",
        "-map",
        "0:a:0?",
        "-vf",
        "scale='min(1920,iw)':-2:flags=lanczos,format=yuv420p",
        "-c:v",
        "libx264",
        "-preset",
        "veryfast",
        "-crf",
        "20",
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        "-ac",
        "2",
        "-f",
        "hls",
        "-hls_time",
        "4",
        "-hls_list_size",
        "0",
        "-hls_playlist_type",
        "event",
        "-hls_flags",
        "independent_segments+temp_file",
        "-hls_segment_filename",
        "/tmp/reelhome-hls-x/segment-%06d.ts",
        "/tmp/reelhome-hls-x/index.m3u8",
    };
    const Args args = HLSTranscoder::command_line("/opt/ffmpeg", "/movies/A film.mkv", Seconds(0.0), "libx264",
                                                  "/tmp/reelhome-hls-x");
    EXPECT_EQ(args, expected);
    // The equality above already compares lengths. The bare count also catches an argument added
    // to or dropped from the command line and the expected list together.
    EXPECT_EQ(args.size(), 38u);
}

// "-ss" placed before "-i" is an input option: ffmpeg seeks within the file instead of decoding
// everything up to that point and throwing it away.
TEST(CommandLine, VideoToolboxWithSeekBeforeInput)
{
    const Args expected{
        "/opt/ffmpeg",
        "-hide_banner",
        "-loglevel",
        "warning",
        "-nostdin",
        "-ss",
        "754.250",
        "-i",
        "/movies/A film.mkv",
        "-map",
        "0:v:0",
        "-map",
        "0:a:0?",
        "-vf",
        "scale='min(1920,iw)':-2:flags=lanczos,format=yuv420p",
        "-c:v",
        "h264_videotoolbox",
        "-b:v",
        "8000k",
        "-maxrate",
        "10000k",
        "-bufsize",
        "16000k",
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        "-ac",
        "2",
        "-f",
        "hls",
        "-hls_time",
        "4",
        "-hls_list_size",
        "0",
        "-hls_playlist_type",
        "event",
        "-hls_flags",
        "independent_segments+temp_file",
        "-hls_segment_filename",
        "/tmp/reelhome-hls-x/segment-%06d.ts",
        "/tmp/reelhome-hls-x/index.m3u8",
    };
    const Args args = HLSTranscoder::command_line("/opt/ffmpeg", "/movies/A film.mkv", Seconds(754.25),
                                                  "h264_videotoolbox", "/tmp/reelhome-hls-x");
    EXPECT_EQ(args, expected);
    // Four more than the 38 for libx264: two for "-ss" and its value, and two because the rate
    // options take six arguments where preset and CRF take four.
    EXPECT_EQ(args.size(), 42u);
}

// 0.0004 s is not zero, so the seek is written even though three decimals show it as "0.000". A
// decision made on the text would drop "-ss" here.
TEST(CommandLine, SeekIsDecidedOnTheValueNotItsText)
{
    const Args args = HLSTranscoder::command_line("/f", "/m.mkv", Seconds(0.0004), "libx264", "/o");
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(args[5], "-ss");
    EXPECT_EQ(args[6], "0.000");
}

// ffmpeg would read "-movie.mkv" as an option and "pipe:0" as its standard input. Made absolute,
// both begin with "/", and the ending is checked so that the name itself is unchanged.
TEST(CommandLine, RelativeSourceBecomesAbsoluteSoItCannotReadAsAnOptionOrProtocol)
{
    for (const QString source : {"-movie.mkv", "pipe:0"}) {
        const Args args = HLSTranscoder::command_line("/f", source, Seconds(0.0), "libx264", "/o");
        // Five fixed arguments, indexes 0 to 4, come first, and a zero start adds no seek, so "-i"
        // is at 5 and the source at 6.
        ASSERT_EQ(args[5], "-i");
        EXPECT_TRUE(args[6].startsWith('/')) << args[6].toStdString();
        EXPECT_TRUE(args[6].endsWith(source)) << args[6].toStdString();
    }
}

// Only the part between the input and the HLS options changes with what is
// copied; the rest stays as in the full command lines above.
TEST(CommandLine, EachStreamIsCopiedOrConvertedAsPlanned)
{
    // The plan's first two values say whether picture and sound are copied; the third is the sound
    // track, counted from 0, so 2 gives "0:a:2?", the third track. A copied picture has no "-vf",
    // because filters work on decoded frames.
    const struct {
        const char* description;
        ConversionPlan plan;
        Args streams;
    } cases[] = {
        {"picture copied, sound converted",
         {true, false, 0},
         {"-map", "0:v:0", "-map", "0:a:0?", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-ac", "2"}},
        {"both copied, the third sound track",
         {true, true, 2},
         {"-map", "0:v:0", "-map", "0:a:2?", "-c:v", "copy", "-c:a", "copy"}},
        {"picture encoded, sound copied",
         {false, true, 1},
         {"-map", "0:v:0", "-map", "0:a:1?", "-vf", "scale='min(1920,iw)':-2:flags=lanczos,format=yuv420p", "-c:v",
          "libx264", "-preset", "veryfast", "-crf", "20", "-c:a", "copy"}},
    };
    for (const auto& c : cases) {
        const Args args = HLSTranscoder::command_line("/f", "/m.mkv", Seconds(35.005), "libx264", "/o", c.plan);
        // A copied picture starts on a keyframe, and the sound with it.
        const Args head =
            c.plan.copy_video
                ? Args{"/f",  "-hide_banner", "-loglevel", "warning", "-nostdin", "-noaccurate_seek",
                       "-ss", "35.005",       "-i",        "/m.mkv"}
                : Args{"/f", "-hide_banner", "-loglevel", "warning", "-nostdin", "-ss", "35.005", "-i", "/m.mkv"};
        // Checked first because the iterators and the index below would otherwise run past the end
        // of a command that came out too short.
        ASSERT_GE(args.size(), head.size() + c.streams.size() + 2) << c.description;
        EXPECT_EQ(Args(args.begin(), args.begin() + head.size()), head) << c.description;
        EXPECT_EQ(Args(args.begin() + head.size(), args.begin() + head.size() + c.streams.size()), c.streams)
            << c.description;
        // Finding "-f" right here shows that nothing extra follows the stream options. In the
        // first case the head has 10 arguments and the streams 12, so "-f" must be at index 22.
        EXPECT_EQ(args[head.size() + c.streams.size()], "-f") << c.description;
    }
}

// The segment format changes only the HLS options and, for a copied
// picture in fragmented MP4, the tag it is written with.
TEST(CommandLine, FragmentedMp4SegmentsHaveTheirHeaderAndACopiedPictureTaggedHvc1)
{
    // These options end the command, so each tail is compared backwards from the end, however many
    // arguments the plan puts before it.
    const Args mpeg_ts_tail{"-hls_flags", "independent_segments+temp_file", "-hls_segment_filename",
                            "/o/segment-%06d.ts", "/o/index.m3u8"};
    const Args fmp4_tail{"-hls_segment_type",
                         "fmp4",
                         "-hls_fmp4_init_filename",
                         "init.mp4",
                         "-hls_flags",
                         "independent_segments+temp_file",
                         "-hls_segment_filename",
                         "/o/segment-%06d.m4s",
                         "/o/index.m3u8"};
    const struct {
        const char* description;
        ConversionPlan plan;
        // True just for the copied picture in fMP4. The MPEG-TS row and the encoded row each
        // change one of those two conditions and must lose the tag.
        bool tagged;
        Args tail;
    } cases[] = {
        {"copied into MPEG-TS", {true, false, 0, SegmentFormat::mpeg_ts}, false, mpeg_ts_tail},
        {"copied into fMP4", {true, true, 0, SegmentFormat::fmp4}, true, fmp4_tail},
        {"encoded into fMP4", {false, false, 0, SegmentFormat::fmp4}, false, fmp4_tail},
    };
    for (const auto& c : cases) {
        const Args args = HLSTranscoder::command_line("/f", "/m.mkv", Seconds(12), "libx264", "/o", c.plan);
        ASSERT_GE(args.size(), c.tail.size()) << c.description;
        EXPECT_EQ(Args(args.end() - static_cast<std::ptrdiff_t>(c.tail.size()), args.end()), c.tail) << c.description;
        const auto tag = std::find(args.begin(), args.end(), "-tag:v");
        EXPECT_EQ(tag != args.end(), c.tagged) << c.description;
        if (c.tagged) {
            // Stops the test before the iterator after the tag is read, in case "-tag:v" were the
            // last argument.
            ASSERT_NE(std::next(tag), args.end());
            EXPECT_EQ(*std::next(tag), "hvc1");
            EXPECT_EQ(*std::prev(tag), "copy") << "the tag goes with the copied picture";
        }
        // Compares two booleans, so it fails both when fMP4 lacks the option and when MPEG-TS
        // carries it.
        EXPECT_EQ(std::find(args.begin(), args.end(), "-hls_segment_type") != args.end(),
                  c.plan.segments == SegmentFormat::fmp4)
            << c.description;
    }
}

// The encoder string carries the device: the prefix followed by the render node's path.
// command_line splits it into "-vaapi_device" with the path, before the input, and the encoder
// name h264_vaapi. The filter chain ends in hwupload because that encoder takes frames in GPU
// memory, while scaling here is done in system memory.
TEST(CommandLine, VaapiOpensItsRenderNodeAndUploadsThePicture)
{
    const Args args =
        HLSTranscoder::command_line("/f", "/m.mkv", Seconds(0.0), vaapi_encoder_prefix + "/dev/dri/renderD128", "/o");
    const Args expected{"/f",
                        "-hide_banner",
                        "-loglevel",
                        "warning",
                        "-nostdin",
                        "-vaapi_device",
                        "/dev/dri/renderD128",
                        "-i",
                        "/m.mkv",
                        "-map",
                        "0:v:0",
                        "-map",
                        "0:a:0?",
                        "-vf",
                        "scale='min(1920,iw)':-2:flags=lanczos,format=nv12,hwupload",
                        "-c:v",
                        "h264_vaapi",
                        "-b:v",
                        "8000k",
                        "-maxrate",
                        "10000k",
                        "-bufsize",
                        "16000k"};
    ASSERT_GE(args.size(), expected.size());
    // Compared as far as the rate options; the sound and HLS arguments that follow are pinned by
    // the full command lines.
    EXPECT_EQ(Args(args.begin(), args.begin() + expected.size()), expected);
    // A copied picture needs no device.
    const Args copied =
        HLSTranscoder::command_line("/f", "/m.mkv", Seconds(0.0), vaapi_encoder_prefix + "/dev/dri/renderD128", "/o",
                                    ConversionPlan{true, false, 0});
    EXPECT_EQ(std::find(copied.begin(), copied.end(), "-vaapi_device"), copied.end());
}

// The value as stored in binary is rounded, not its decimal spelling. 0.0625 is exactly 1/16,
// halfway between 0.062 and 0.063, and goes to the even 2; 0.1875 is exactly 3/16 and goes up to
// the even 8. 0.0005 has no exact binary form and is stored a little high, so it is no tie and
// rounds up. 5999.9996 checks that the carry runs through to the whole seconds.
TEST(FormatOffset, ThreeDecimalsRoundedFromTheBinaryValueTiesToEven)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {90.0, "90.000"},        {754.25, "754.250"},
        {0.0004, "0.000"},       {0.0625, "0.062"},                     // exact binary tie: to the even digit
        {0.1875, "0.188"},                                              // exact binary tie: to the even digit
        {1.0625, "1.062"},       {0.0005, "0.001"},                     // stored slightly above the tie
        {2.0005, "2.001"},                                              // likewise
        {5999.9996, "6000.000"}, {1e21, "1000000000000000000000.000"},  // never an exponent
    };
    for (const auto& c : cases)
        EXPECT_EQ(HLSTranscoder::format_offset(Seconds(c.seconds)).toStdString(), c.text) << c.seconds;
}

}  // namespace
}  // namespace reelhome
