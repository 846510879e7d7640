/*
 * Checks how the simulator decides whether a receiver could decode a film. Most tests build
 * MediaFacts from small tables and pass them to judge_decoding() with a decoder set and, in the
 * test by kind, a receiver kind; they then look at the verdict's ok, reason and black_picture. The
 * ffprobe test covers the step before that, from JSON to MediaFacts, and the last one the words
 * that name a decoder set.
 */
#include "cast-receiver-sim/decoder_model.h"

#include <gtest/gtest.h>

namespace reelhome::sim {
namespace {

// Fills VideoFacts by position, so the arguments must keep the struct's order. The level is ten
// times the H.264 number: 40 is level 4.0 and 51 is 5.1, which is how the refusal's reason spells
// it.
VideoFacts h264(const char* profile, int level, const char* pixels, int width, int height)
{
    return {QStringLiteral("h264"), QString::fromLatin1(profile), level, QString::fromLatin1(pixels), width, height};
}

AudioFacts audio(const char* codec, const char* profile, int channels)
{
    return {QString::fromLatin1(codec), QString::fromLatin1(profile), channels};
}

TEST(SimDecoderModel, SafeSetPlaysWhatEveryCastDeviceDecodes)
{
    const VideoFacts hd = h264("High", 40, "yuv420p", 1920, 1080);
    const AudioFacts stereo = audio("aac", "LC", 2);
    struct Case {
        const char* name;
        MediaFacts facts;
        bool ok;
        // Every string contains the empty string, so a case that leaves this out makes no demand
        // on the reason.
        const char* reason_mentions = "";
    };
    // Several limits are held apart here. Pixels count even under a harmless profile label: "High"
    // with yuv420p10le is refused for its pixels. Width counts on its own: 2048x858 has fewer
    // pixels than 1920x1080 and is still refused. Channels count per codec: Opus with 6 plays, AAC
    // with 6 does not. Facts that are missing refuse nothing, so {} plays.
    const Case cases[] = {
        {"8-bit High 4.0 1080p with stereo AAC", {hd, stereo}, true},
        {"Constrained Baseline, full-range pixels, MP3",
         {h264("Constrained Baseline", 30, "yuvj420p", 640, 360), audio("mp3", "", 2)},
         true},
        {"Main 4.1 with HE-AAC", {h264("Main", 41, "yuv420p", 1280, 720), audio("aac", "HE-AAC", 2)}, true},
        {"VP9 8-bit with Opus",
         {VideoFacts{QStringLiteral("vp9"), QStringLiteral("Profile 0"), {}, QStringLiteral("yuv420p"), 1920, 1080},
          audio("opus", "", 6)},
         true},
        {"sound only, FLAC", {std::nullopt, audio("flac", "", 2)}, true},
        {"nothing read", {}, true},
        {"High 10", {h264("High 10", 40, "yuv420p10le", 1920, 1080), stereo}, false, "High 10"},
        {"10-bit pixels under a High label",
         {h264("High", 40, "yuv420p10le", 1920, 1080), stereo},
         false,
         "yuv420p10le"},
        {"4:2:2", {h264("High 4:2:2", 40, "yuv422p", 1920, 1080), stereo}, false, "4:2:2"},
        {"4:2:2 pixels under a High label", {h264("High", 40, "yuv422p", 1920, 1080), stereo}, false, "yuv422p"},
        {"level 5.1 at 2160p", {h264("High", 51, "yuv420p", 3840, 2160), stereo}, false, "5.1"},
        {"level 4.2", {h264("High", 42, "yuv420p", 1920, 1080), stereo}, false, "4.2"},
        {"wider than 1920", {h264("High", 40, "yuv420p", 2048, 858), stereo}, false, "2048x858"},
        {"VP9 10-bit",
         {VideoFacts{QStringLiteral("vp9"), QStringLiteral("Profile 2"), {}, QStringLiteral("yuv420p10le"), 1920, 1080},
          stereo},
         false,
         "yuv420p10le"},
        {"HEVC",
         {VideoFacts{QStringLiteral("hevc"), QStringLiteral("Main"), 120, QStringLiteral("yuv420p"), 1920, 1080},
          stereo},
         false,
         "hevc"},
        {"AC-3", {hd, audio("ac3", "", 2)}, false, "ac3"},
        {"E-AC-3", {hd, audio("eac3", "", 6)}, false, "eac3"},
        {"DTS", {hd, audio("dts", "DTS", 6)}, false, "dts"},
        {"TrueHD", {hd, audio("truehd", "", 8)}, false, "truehd"},
        {"AAC 5.1", {hd, audio("aac", "LC", 6)}, false, "6 channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No kind is passed, so this judges with the function's default one.
        const DecodeVerdict verdict = judge_decoding(c.facts, DecoderSet::safe);
        EXPECT_EQ(verdict.ok, c.ok);
        EXPECT_TRUE(verdict.reason.contains(QString::fromLatin1(c.reason_mentions))) << verdict.reason.toStdString();
        // Whatever the safe set refuses, `any` plays.
        EXPECT_TRUE(judge_decoding(c.facts, DecoderSet::any).ok);
    }
}

TEST(SimDecoderModel, EachKindDecodesItsOwnPictures)
{
    // HEVC levels are thirty times the number, unlike H.264's: 120 is level 4.0, 153 is 5.1 and
    // 183 is 6.1.
    auto hevc = [](const char* profile, int level, const char* pixels, int width, int height) {
        return VideoFacts{
            QStringLiteral("hevc"), QString::fromLatin1(profile), level, QString::fromLatin1(pixels), width, height};
    };
    // The position in this array is the position of the letter in each case's verdicts. A new or
    // moved kind needs its letter added or moved in every string; the loop runs to the size of
    // this array and does not check the strings' length.
    const ReceiverKind kinds[] = {ReceiverKind::generic,
                                  ReceiverKind::gen2,
                                  ReceiverKind::gen3,
                                  ReceiverKind::ultra,
                                  ReceiverKind::google_tv,
                                  ReceiverKind::google_tv_hd,
                                  ReceiverKind::google_tv_streamer};
    // What each kind, in the order above, makes of the picture: plays it,
    // refuses it, or shows it black with the sound.
    struct Case {
        const char* name;
        VideoFacts video;
        const char* verdicts;  // 'p'lays, 'r'efuses, 'b'lack, one per kind
    };
    // Read a row by index: "rrppprp" for level 4.2 means that generic and gen2 refuse it, gen3,
    // ultra and google_tv play it, google_tv_hd refuses it and google_tv_streamer plays it. The 60
    // in that case's name is not among the facts passed; only level 42 tells it from the row
    // above.
    const Case cases[] = {
        {"H.264 High 4.1 1080p", h264("High", 41, "yuv420p", 1920, 1080), "ppppppp"},
        {"H.264 High 4.2 1080p60", h264("High", 42, "yuv420p", 1920, 1080), "rrppprp"},
        {"H.264 High 5.1 2160p", h264("High", 51, "yuv420p", 3840, 2160), "rrrrprp"},
        {"H.264 High 5.2 2160p", h264("High", 52, "yuv420p", 3840, 2160), "rrrrrrp"},
        {"H.264 High 10", h264("High 10", 40, "yuv420p10le", 1920, 1080), "rrrrrrr"},
        {"HEVC Main 1080p", hevc("Main", 120, "yuv420p", 1920, 1080), "rbbpppp"},
        {"HEVC Main 10 2160p level 5.1", hevc("Main 10", 153, "yuv420p10le", 3840, 2160), "rbbpprp"},
        {"HEVC level 6.1", hevc("Main", 183, "yuv420p", 3840, 2160), "rbbrrrr"},
        {"HEVC 4:2:2", hevc("Rext", 120, "yuv422p10le", 1920, 1080), "rbbrrrr"},
    };
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            SCOPED_TRACE(std::string(c.name) + " on " + receiver_kind_name(kinds[k]).toStdString());
            // The sound is stereo AAC, which the safe set takes, so the verdict turns on the
            // picture alone.
            const DecodeVerdict verdict = judge_decoding({c.video, audio("aac", "LC", 2)}, DecoderSet::safe, kinds[k]);
            // black_picture has to be asked first: such a verdict also has ok set, and would
            // otherwise count as 'p'.
            const char got = verdict.black_picture ? 'b' : verdict.ok ? 'p' : 'r';
            EXPECT_EQ(got, c.verdicts[k]) << verdict.reason.toStdString();
            // A black picture is no error: the sound plays on.
            EXPECT_TRUE(!verdict.black_picture || verdict.ok);
        }
    }
}

TEST(SimDecoderModel, ReadsTheFirstPictureAndSoundStreamFromFfprobe)
{
    // As ffprobe writes it: a cover picture first, a second audio track,
    // and -99 for a level it could not read.
    const QByteArray json = R"({"streams": [
        {"codec_name": "mjpeg", "codec_type": "video", "width": 600, "height": 600, "pix_fmt": "yuvj444p",
         "level": -99, "disposition": {"attached_pic": 1}},
        {"codec_name": "h264", "profile": "High 10", "codec_type": "video", "width": 1920, "height": 800,
         "pix_fmt": "yuv420p10le", "level": 41, "disposition": {"attached_pic": 0}},
        {"codec_name": "eac3", "codec_type": "audio", "channels": 6, "disposition": {"attached_pic": 0}},
        {"codec_name": "aac", "profile": "LC", "codec_type": "audio", "channels": 2},
        {"codec_name": "hevc", "codec_type": "video", "level": -99}
    ]})";
    // The cover is a video stream by its codec_type and is passed over for its attached_pic of 1.
    // After that the first stream of each type wins, so neither the aac nor the hevc further down
    // may show up in the facts.
    const MediaFacts facts = media_facts_from_ffprobe_json(json);
    // Stops the test here if either is missing, as the lines below dereference both.
    ASSERT_TRUE(facts.video && facts.audio);
    EXPECT_EQ(facts.video->codec, QStringLiteral("h264"));
    EXPECT_EQ(facts.video->profile, QStringLiteral("High 10"));
    EXPECT_EQ(facts.video->level, 41);
    EXPECT_EQ(facts.video->pixel_format, QStringLiteral("yuv420p10le"));
    EXPECT_EQ(facts.video->width, 1920);
    EXPECT_EQ(facts.video->height, 800);
    EXPECT_EQ(facts.audio->codec, QStringLiteral("eac3"));
    EXPECT_EQ(facts.audio->channels, 6);

    // Bad JSON, no streams and streams of other types all end the same way, in empty facts and not
    // in an error. The safe set plays empty facts, so a file that could not be read is not
    // refused.
    for (const QByteArray& unreadable : {QByteArray(), QByteArray("{}"), QByteArray("not json"),
                                         QByteArray(R"({"streams": [{"codec_type": "subtitle"}]})")})
        EXPECT_TRUE(media_facts_from_ffprobe_json(unreadable).empty()) << unreadable.toStdString();
}

TEST(SimDecoderModel, SwitchNamesOnlySafeAndAny)
{
    EXPECT_EQ(parse_decoder_set(QStringLiteral("safe")), DecoderSet::safe);
    EXPECT_EQ(parse_decoder_set(QStringLiteral("any")), DecoderSet::any);
    // The match is exact: case is not folded, the blank in "safe " is not trimmed, and an empty
    // word does not fall back to a default.
    for (const char* wrong : {"", "SAFE", "all", "safe ", "h264"})
        EXPECT_FALSE(parse_decoder_set(QString::fromLatin1(wrong))) << wrong;
}

}  // namespace
}  // namespace reelhome::sim
