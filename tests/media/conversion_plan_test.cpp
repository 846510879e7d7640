/*
 * Checks how a cast decides between sending a movie unchanged, copying its streams into segments
 * and encoding them. Most tests feed MediaInfo values written by hand to the decision functions:
 * first the plain questions about one picture or sound, then whole plans, then plans for each kind
 * of TV. The last test has ffmpeg make movies and reads them with the real ffprobe, which ties the
 * values written by hand to what is really reported. One test stands apart and covers reading a
 * keyframe's time from ffprobe's packet list. The tests share constants and builder functions but
 * no changing state, so they can run in any order.
 */
#include "base/child_process.h"
#include "media/cast_decoders.h"
#include "media/conversion_plan.h"
#include "media/keyframe_seek.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "media/tv_kind.h"
#include "media_info_values.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace reelhome {
namespace {

// ffprobe names a container by the whole list of formats its demuxer handles, so the tests use
// that list and not just a suffix.
const QString mp4_names = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
const QString matroska_names = QStringLiteral("matroska,webm");

// An H.264 picture as ffprobe describes it.
MediaInfo h264(const QString& path, const QString& container, const QString& profile, int level,
               const QString& pixel_format, int width, int height)
{
    // The sound is one stereo AAC-LC stream, which can be copied, so a case built from this turns
    // on its picture alone unless it replaces audio_streams.
    MediaInfo info = media_info(path, 60.0, container, "h264", "aac", width, height);
    info.video_profile = profile;
    info.video_level = level;
    info.pixel_format = pixel_format;
    info.audio_streams = {AudioStream{1, "aac", "LC", 2, "", false}};
    return info;
}

// The picture must pass on profile, level, pixel format and size together; most of the refused
// cases break just one or two of these.
TEST(CastDecoders, PictureEveryTvDecodes)
{
    struct Case {
        const char* description;
        MediaInfo info;
        bool expected;
    };
    // Only the codec name changes, so the case shows that an HEVC picture is refused even with an
    // 8-bit format and a 1080p size.
    MediaInfo hevc = h264("m.mkv", matroska_names, "Main", 120, "yuv420p", 1920, 1080);
    hevc.video_codec = "hevc";
    // H.264 levels are written times ten: 41 is level 4.1 and passes, 42 is refused. Size is not a
    // matter of pixel count: 2048x858 has 1,757,184 pixels, fewer than the 2,073,600 of 1920x1080,
    // yet is refused for its width, while 1080x1920 passes. The pixel format counts by itself, as
    // 10-bit under the profile name High shows. Details that are unknown, such as level -99 or a
    // movie guessed from its suffix, do not lead to a refusal.
    const Case cases[] = {
        {"High 4.0 1080p", h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080), true},
        {"Constrained Baseline, full-range", h264("m.mp4", mp4_names, "Constrained Baseline", 30, "yuvj420p", 640, 360),
         true},
        {"Main 4.1 portrait", h264("m.mp4", mp4_names, "Main", 41, "yuv420p", 1080, 1920), true},
        {"unknown level", h264("m.mp4", mp4_names, "High", -99, "yuv420p", 1280, 720), true},
        {"High 10", h264("m.mp4", mp4_names, "High 10", 40, "yuv420p10le", 1920, 1080), false},
        {"10-bit under a plain profile name", h264("m.mp4", mp4_names, "High", 40, "yuv420p10le", 1920, 1080), false},
        {"4:2:2", h264("m.mp4", mp4_names, "High 4:2:2", 40, "yuv422p", 1920, 1080), false},
        {"4:4:4", h264("m.mp4", mp4_names, "High 4:4:4 Predictive", 40, "yuv444p", 1920, 1080), false},
        {"level 4.2", h264("m.mp4", mp4_names, "High", 42, "yuv420p", 1920, 1080), false},
        {"4K level 5.1", h264("m.mp4", mp4_names, "High", 51, "yuv420p", 3840, 2160), false},
        {"wider than 1080p at a low level", h264("m.mp4", mp4_names, "High", 40, "yuv420p", 2048, 858), false},
        {"plain Baseline", h264("m.mp4", mp4_names, "Baseline", 30, "yuv420p", 640, 360), false},
        {"HEVC", hevc, false},
        {"guessed from the suffix", media_info("m.mp4", std::nullopt, "mp4", "h264", "aac"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(every_tv_decodes_picture(c.info), c.expected) << c.description;
}

TEST(CastDecoders, SoundCarriedAsItIs)
{
    struct Case {
        AudioStream stream;
        bool expected;
    };
    // AAC passes with profile LC or none given and at most two channels here; six channels or
    // HE-AAC are enough to refuse it. MP3 in stereo passes, while AC-3 and Opus are refused even
    // in stereo.
    const Case cases[] = {
        {{0, "aac", "LC", 2, "", false}, true},      {{0, "aac", "", 1, "", false}, true},
        {{0, "mp3", "", 2, "", false}, true},        {{0, "aac", "LC", 6, "", false}, false},
        {{0, "aac", "HE-AAC", 2, "", false}, false}, {{0, "ac3", "", 2, "", false}, false},
        {{0, "eac3", "", 6, "", false}, false},      {{0, "dts", "DTS", 6, "", false}, false},
        {{0, "opus", "", 2, "", false}, false},
    };
    // The message reads the channel count without checking that there is one, so each case has to
    // give it.
    for (const Case& c : cases)
        EXPECT_EQ(every_tv_decodes_sound(c.stream), c.expected)
            << c.stream.codec.toStdString() << " " << *c.stream.channels;
}

// Asks the movie itself, through its own method and without naming a TV, so the answer has to hold
// for the most limited one.
TEST(DirectPlay, OnlyWhatEveryTvDecodesGoesOutAsItIs)
{
    struct Case {
        const char* description;
        MediaInfo info;
        bool expected;
    };
    // All four are .mp4 files with the same stereo AAC, so the container and the sound cannot be
    // what decides.
    const Case cases[] = {
        {"8-bit High 4.0 .mp4", h264("m.mp4", mp4_names, "High", 40, "yuv420p", 1920, 1080), true},
        {"10-bit High 10 .mp4", h264("m.mp4", mp4_names, "High 10", 40, "yuv420p10le", 1920, 1080), false},
        {"4:2:2 .mp4", h264("m.mp4", mp4_names, "High 4:2:2", 40, "yuv422p", 1920, 1080), false},
        {"4K level 5.1 .mp4", h264("m.mp4", mp4_names, "High", 51, "yuv420p", 3840, 2160), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.info.direct_play_supported(), c.expected) << c.description;
}

AudioStream sound(int index, const char* codec, int channels, const char* language, bool is_default)
{
    // QLatin1String makes this a comparison of text; two plain char pointers would be compared by
    // address. Codecs other than AAC get an empty profile.
    return AudioStream{index, codec, codec == QLatin1String("aac") ? "LC" : "", channels, language, is_default};
}

// The number in a plan is the sound's position in audio_streams, counted from 0, and not its
// stream index. In `languages` the German sound has index 2 but stands second, so the plan that
// picks it holds 1.
TEST(ConversionPlan, DecisionPerStreamAndStep)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The codec is set in audio_codec and in the stream list alike, so the movie does not
    // contradict itself. The picture could be copied, the six-channel AC-3 could not.
    const MediaInfo film = [] {
        MediaInfo info = h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080);
        info.audio_codec = "ac3";
        info.audio_streams = {sound(1, "ac3", 6, "eng", false)};
        return info;
    }();
    const MediaInfo ten_bit = h264("m.mp4", mp4_names, "High 10", 40, "yuv420p10le", 1920, 1080);
    const MediaInfo aac_stereo = h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080);
    // The codec and profile could be copied; the six channels alone force the conversion.
    const MediaInfo aac_surround = [] {
        MediaInfo info = h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080);
        info.audio_streams = {sound(1, "aac", 6, "", false)};
        return info;
    }();
    // All three sounds can be copied and the picture suits direct play, so the cases built on this
    // movie differ only in which sound is picked.
    const MediaInfo languages = [] {
        MediaInfo info = h264("m.mp4", mp4_names, "High", 40, "yuv420p", 1920, 1080);
        info.audio_streams = {sound(1, "aac", 2, "eng", false), sound(2, "mp3", 2, "ger", false),
                              sound(3, "aac", 2, "fre", false)};
        return info;
    }();
    // Marks the French sound, at position 2, so that the default and the German locale, which
    // would pick position 1, point to different sounds.
    const MediaInfo marked_default = [&] {
        MediaInfo info = languages;
        info.audio_streams[2].is_default = true;
        return info;
    }();
    // Has neither a duration nor any codec, like a movie of which only the suffix is known.
    const MediaInfo guessed = media_info("m.mkv", std::nullopt, "mkv", std::nullopt, std::nullopt);

    struct Case {
        const char* description;
        // Refers to the movies above, which live until the end of the test; several cases share
        // one of them.
        const MediaInfo& info;
        QLocale locale;
        CastStep step;
        bool as_it_is;
        ConversionPlan plan;
        // A position like the one in the plan. Left out, it means that nobody chose a sound by
        // hand.
        std::optional<int> chosen_sound = std::nullopt;
    };
    // The order of choice is the hand-picked sound, the default, the language, then the first.
    // With `marked_default` and a German locale, picking 1 gives 1, picking nothing gives 2, and
    // picking 7, which does not exist among three sounds, gives 2 again. The .mp4 with several
    // sounds plays as it is only in the cases where the picked sound is the first: the Japanese
    // locale matches nothing, falls back to 0 and stays direct, while German picks 1 and needs a
    // conversion.
    const Case cases[] = {
        {"H.264 with AC-3 in .mkv: picture copied, sound converted",
         film,
         english,
         CastStep::as_decided,
         false,
         {true, false, 0}},
        {"the same encoded after a copy failed", film, english, CastStep::encode_picture, false, {false, false, 0}},
        {"10-bit: encoded", ten_bit, english, CastStep::as_decided, false, {false, true, 0}},
        {"AAC stereo in .mkv: both copied", aac_stereo, english, CastStep::as_decided, false, {true, true, 0}},
        {"AAC 5.1: sound converted", aac_surround, english, CastStep::as_decided, false, {true, false, 0}},
        {"after direct play failed: picture copied, sound converted",
         languages,
         english,
         CastStep::convert_sound,
         true,
         {true, false, 0}},
        {"the system's language, three-letter bibliographic code",
         languages,
         german,
         CastStep::as_decided,
         false,
         {true, true, 1}},
        {"the stream marked default wins over the language",
         marked_default,
         german,
         CastStep::as_decided,
         false,
         {true, true, 2}},
        {"no match: the first", languages, QLocale(QLocale::Japanese), CastStep::as_decided, true, {true, true, 0}},
        {"a guess knows no details: everything converted",
         guessed,
         english,
         CastStep::as_decided,
         false,
         {false, false, 0}},
        {"the sound chosen by hand wins over the default",
         marked_default,
         german,
         CastStep::as_decided,
         false,
         {true, true, 1},
         1},
        {"the first sound chosen by hand plays as it is",
         marked_default,
         german,
         CastStep::as_decided,
         true,
         {true, true, 0},
         0},
        {"a chosen sound the movie lacks: the default",
         marked_default,
         german,
         CastStep::as_decided,
         false,
         {true, true, 2},
         7},
    };
    for (const Case& c : cases) {
        // No step is passed here, so the case after a failed direct play still expects true; the
        // step only shapes the plan checked below.
        EXPECT_EQ(plays_as_it_is(c.info, c.locale, c.chosen_sound), c.as_it_is) << c.description;
        EXPECT_EQ(plan_conversion(c.info, c.locale, c.step, c.chosen_sound), c.plan) << c.description;
    }
}

// What a cast of `info` to a TV of `kind` sends at `step`, in words.
std::string route(const MediaInfo& info, TvKind kind, CastStep step = CastStep::as_decided)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const DecoderProfile tv = decoder_profile(kind);
    // Direct play is asked about only at the first step, since the later ones follow a try that
    // failed and must lead to a conversion.
    if (step == CastStep::as_decided && plays_as_it_is(info, english, std::nullopt, tv))
        return "direct";
    const ConversionPlan plan = plan_conversion(info, english, step, std::nullopt, tv);
    const char* segments = plan.segments == SegmentFormat::fmp4 ? " in fMP4" : " in TS";
    // The std::string in the middle is needed because two plain char pointers cannot be added.
    // Copied sound goes unmentioned, so "copy in TS" means that both streams are copied.
    return (plan.copy_video ? "copy" : "encode") + std::string(segments) + (plan.copy_audio ? "" : ", sound converted");
}

// HEVC levels are reported as thirty times their number, unlike those of H.264: 120 is level 4.0,
// 153 is 5.1 and 156 is 5.2.
MediaInfo hevc(const QString& path, const QString& container, const QString& profile, int level,
               const QString& pixel_format, int width, int height)
{
    MediaInfo info = h264(path, container, profile, level, pixel_format, width, height);
    info.video_codec = "hevc";
    return info;
}

TEST(ConversionPlan, DecisionPerKindOfTv)
{
    // The columns of each case below follow this order, so a kind added or moved here needs the
    // same change in every row.
    const TvKind kinds[] = {TvKind::unknown,          TvKind::chromecast_third_generation,
                            TvKind::chromecast_ultra, TvKind::google_tv,
                            TvKind::google_tv_hd,     TvKind::google_tv_streamer};
    const MediaInfo with_mp3 = [] {
        MediaInfo info = hevc("m.mkv", matroska_names, "Main", 120, "yuv420p", 1920, 1080);
        info.audio_streams = {AudioStream{1, "mp3", "", 2, "", false}};
        return info;
    }();
    struct Case {
        const char* description;
        MediaInfo info;
        // Every row must fill all six places, as a shorter one would leave null pointers that
        // cannot be compared with a string.
        std::array<const char*, 6> expected;  // in the order of `kinds`
    };
    // Must match the words of route() exactly. All three leave out the sound, which means that it
    // is copied.
    const char* ts = "copy in TS";
    const char* fmp4 = "copy in fMP4";
    const char* encode = "encode in TS";
    // In these rows the unknown kind gets a direct or copied picture only where all five known
    // kinds do: level 4.2 is encoded for it because google_tv_hd cannot take it, although the
    // other four can. Copied HEVC travels in fMP4, whereas copied H.264 and every encoded picture
    // travel in TS. The container matters as well: the same HEVC picture goes direct from .mp4 and
    // as a copy from .mkv.
    const Case cases[] = {
        {"H.264 1080p .mp4",
         h264("m.mp4", mp4_names, "High", 40, "yuv420p", 1920, 1080),
         {"direct", "direct", "direct", "direct", "direct", "direct"}},
        {"H.264 1080p .mkv",
         h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080),
         {ts, ts, ts, ts, ts, ts}},
        {"H.264 1080p60 level 4.2 .mkv",
         h264("m.mkv", matroska_names, "High", 42, "yuv420p", 1920, 1080),
         {encode, ts, ts, ts, encode, ts}},
        {"H.264 4K level 5.1 .mp4",
         h264("m.mp4", mp4_names, "High", 51, "yuv420p", 3840, 2160),
         {encode, encode, encode, "direct", encode, "direct"}},
        {"H.264 4K level 5.2 .mkv",
         h264("m.mkv", matroska_names, "High", 52, "yuv420p", 3840, 2160),
         {encode, encode, encode, encode, encode, ts}},
        {"10-bit H.264 .mp4",
         h264("m.mp4", mp4_names, "High 10", 40, "yuv420p10le", 1920, 1080),
         {encode, encode, encode, encode, encode, encode}},
        {"HEVC Main 1080p .mkv",
         hevc("m.mkv", matroska_names, "Main", 120, "yuv420p", 1920, 1080),
         {encode, encode, fmp4, fmp4, fmp4, fmp4}},
        {"HEVC Main 10 4K level 5.1 .mkv",
         hevc("m.mkv", matroska_names, "Main 10", 153, "yuv420p10le", 3840, 2160),
         {encode, encode, fmp4, fmp4, encode, fmp4}},
        {"HEVC Main 1080p .mp4",
         hevc("m.mp4", mp4_names, "Main", 120, "yuv420p", 1920, 1080),
         {encode, encode, "direct", "direct", "direct", "direct"}},
        {"HEVC above level 5.1",
         hevc("m.mkv", matroska_names, "Main", 156, "yuv420p", 3840, 2160),
         {encode, encode, encode, encode, encode, encode}},
        {"HEVC 4:2:2",
         hevc("m.mkv", matroska_names, "Rext", 120, "yuv422p10le", 1920, 1080),
         {encode, encode, encode, encode, encode, encode}},
        // MP3 rides in MPEG-TS, not in fragmented MP4.
        {"HEVC with MP3",
         with_mp3,
         {"encode in TS", "encode in TS", "copy in fMP4, sound converted", "copy in fMP4, sound converted",
          "copy in fMP4, sound converted", "copy in fMP4, sound converted"}},
    };
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < std::size(kinds); ++k)
            EXPECT_EQ(route(c.info, kinds[k]), c.expected[k])
                << c.description << " to " << tv_kind_name(kinds[k]).toStdString();
    }
}

// The table above sends this movie direct to google_tv at first. The next step drops direct play
// and converts the sound but keeps the picture, and the step after that encodes the picture too.
TEST(ConversionPlan, ACopiedHevcTheTvRefusedIsEncodedNext)
{
    const MediaInfo film = hevc("m.mp4", mp4_names, "Main", 120, "yuv420p", 1920, 1080);
    EXPECT_EQ(route(film, TvKind::google_tv, CastStep::convert_sound), "copy in fMP4, sound converted");
    // Encoding brings the segments back to TS, and the sound stays converted although its stereo
    // AAC could be copied.
    EXPECT_EQ(route(film, TvKind::google_tv, CastStep::encode_picture), "encode in TS, sound converted");
}

// Whether a plain "Chromecast" must be heard before its cast is decided:
// only a movie its possible kinds would get differently.
TEST(ConversionPlan, OnlyAMovieTheKindsGetDifferentlyWaitsForTheKind)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Holds the decoders of each kind that reports this model name, since the name alone does not
    // tell them apart.
    std::vector<DecoderProfile> chromecast;
    for (const TvKind kind : kinds_of_model(QStringLiteral("Chromecast")))
        chromecast.push_back(decoder_profile(kind));
    struct Case {
        const char* description;
        MediaInfo info;
        // True when every one of those profiles leads to the same decision, whatever that decision
        // is.
        bool alike;
    };
    // Being alike does not mean being playable: the 10-bit H.264 counts as alike because no kind
    // can take its picture and all get it encoded. HEVC differs because some kinds take the
    // picture and others need it encoded.
    const Case cases[] = {
        {"H.264 1080p .mp4", h264("m.mp4", mp4_names, "High", 40, "yuv420p", 1920, 1080), true},
        {"H.264 1080p .mkv", h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080), true},
        {"10-bit H.264", h264("m.mkv", matroska_names, "High 10", 40, "yuv420p10le", 1920, 1080), true},
        {"HEVC .mkv", hevc("m.mkv", matroska_names, "Main", 120, "yuv420p", 1920, 1080), false},
        {"HEVC .mp4", hevc("m.mp4", mp4_names, "Main", 120, "yuv420p", 1920, 1080), false},
        {"H.264 4K .mp4", h264("m.mp4", mp4_names, "High", 51, "yuv420p", 3840, 2160), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decided_alike(c.info, english, std::nullopt, chromecast), c.alike) << c.description;
}

TEST(ConversionPlan, InFmp4SegmentsOnlyStereoAacIsCopied)
{
    MediaInfo film = h264("m.mkv", matroska_names, "High", 40, "yuv420p", 1920, 1080);
    // Starts with both streams copied in TS, so any change in the results comes from the switch to
    // fMP4 alone.
    const ConversionPlan copied{true, true, 0, SegmentFormat::mpeg_ts};
    EXPECT_EQ(in_fmp4_segments(copied, film), (ConversionPlan{true, true, 0, SegmentFormat::fmp4}));
    film.audio_streams = {AudioStream{1, "mp3", "", 2, "", false}};
    // MP3 can be copied in TS but not in these segments, so only the sound's copy is given up; the
    // picture is still copied and the picked sound remains 0.
    EXPECT_EQ(in_fmp4_segments(copied, film), (ConversionPlan{true, false, 0, SegmentFormat::fmp4}));
}

// The answer is the time of the packet itself, not the target: for a target of 37.0 and a keyframe
// at 30.005 it is 30.005.
TEST(KeyframeSeek, FirstPacketMustBeAKeyframeAtOrBeforeTheTarget)
{
    struct Case {
        const char* json;
        double target;
        std::optional<double> expected;
    };
    // The presentation time counts first, and the decoding time stands in when it is "N/A". A
    // keyframe at 37.0004 still passes for 37.0, which leaves room for rounding, but one at 40
    // does not. The K alone marks a keyframe, whether one or two characters follow it. An empty
    // list or text that is not JSON gives no time and no error.
    const Case cases[] = {
        {R"({"packets": [{"pts_time": "30.005000", "dts_time": "30.005000", "flags": "K_"}]})", 37.0, 30.005},
        {R"({"packets": [{"pts_time": "N/A", "dts_time": "20.000000", "flags": "K__"}]})", 20.0, 20.0},
        {R"({"packets": [{"pts_time": "37.0004", "flags": "K_"}]})", 37.0, 37.0004},
        {R"({"packets": [{"pts_time": "40.000000", "flags": "K_"}]})", 37.0, std::nullopt},
        {R"({"packets": [{"pts_time": "30.000000", "flags": "__"}]})", 37.0, std::nullopt},
        {R"({"packets": []})", 37.0, std::nullopt},
        {"not json", 37.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Seconds> found = keyframe_from_ffprobe_packets(c.json, Seconds(c.target));
        // Compared without tolerance, so the time has to come through exactly as it was written in
        // the JSON.
        EXPECT_EQ(found ? std::optional<double>(found->count()) : std::optional<double>(), c.expected) << c.json;
    }
}

// ---------------------------------------------------------------------------
// The decisions on movies that ffmpeg makes now, through the real ffprobe

TEST(RealFfprobe, DecidesPerStreamOnMoviesMadeByFfmpeg)
{
    using namespace std::chrono_literals;
    const std::optional<QString> ffmpeg = locate_binary("ffmpeg");
    // Both programs are needed: ffmpeg makes the movies and ffprobe reads them. Without either the
    // whole test is skipped, not failed.
    if (!ffmpeg || !locate_binary("ffprobe"))
        GTEST_SKIP() << "FFmpeg is not installed";
    // Asked once, then searched for each case, as FFmpeg builds differ in the encoders they
    // contain.
    const std::string encoders = run_process({ffmpeg->toStdString(), "-hide_banner", "-encoders"}, 20s).standard_output;
    QTemporaryDir dir;
    const std::vector<std::string> picture{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=2"};
    const std::vector<std::string> tone{"-f", "lavfi", "-i", "sine=duration=2"};
    const std::vector<std::string> x264{"-c:v", "libx264", "-preset", "ultrafast"};

    struct Case {
        const char* name;
        // Everything between the general options and the output name. Inputs have to come first,
        // because ffmpeg applies an option to the file named after it.
        std::vector<std::string> arguments;
        const char* needed_encoder;
        bool as_it_is;
        ConversionPlan plan;
        // Cases that name no kind are decided for an unknown TV. That is why hevc.mkv is expected
        // to be encoded while the 10-bit one, sent to google_tv, is copied.
        TvKind kind = TvKind::unknown;
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The two expected answers stand side by side and need not agree. aac-surround.mp4 may go out
    // as it is, yet its plan converts the six-channel sound, which matters once direct play has
    // been given up. In two-languages.mp4 the second sound is the default, so the plan picks 1 and
    // direct play is ruled out, even for an English locale.
    const Case cases[] = {
        {"h264-level40-ac3.mkv",
         join({picture, tone, x264, {"-pix_fmt", "yuv420p", "-profile:v", "high", "-level:v", "4.0", "-c:a", "ac3"}}),
         "libx264",
         false,
         {true, false, 0}},
        {"h264-10bit.mp4",
         join({picture, tone, x264, {"-pix_fmt", "yuv420p10le", "-c:a", "aac"}}),
         "libx264",
         false,
         {false, true, 0}},
        {"h264-level51-2160p.mp4",
         join({{"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=5:d=1"},
               tone,
               x264,
               {"-pix_fmt", "yuv420p", "-level:v", "5.1", "-c:a", "aac", "-shortest"}}),
         "libx264",
         false,
         {false, true, 0}},
        {"hevc.mkv",
         join({picture,
               tone,
               {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error"},
               {"-c:a", "aac"}}),
         "libx265",
         false,
         {false, true, 0}},
        // What ffprobe calls 10-bit HEVC is what a Google TV takes.
        {"hevc-main10.mkv",
         join(
             {picture,
              tone,
              {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"},
              {"-c:a", "aac"}}),
         "libx265",
         false,
         {true, true, 0, SegmentFormat::fmp4},
         TvKind::google_tv},
        {"aac-surround.mp4",
         join({picture, tone, x264, {"-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "6"}}),
         "libx264",
         true,
         {true, false, 0}},
        // English first, then French marked as the default.
        {"two-languages.mp4",
         join({picture,
               tone,
               tone,
               x264,
               {"-pix_fmt", "yuv420p", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a", "aac", "-metadata:s:a:0",
                "language=eng", "-metadata:s:a:1", "language=fre", "-disposition:a:0", "0", "-disposition:a:1",
                "default"}}),
         "libx264",
         false,
         {true, true, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spaces around the name demand a whole word, so libx264rgb in the list does not count
        // as libx264.
        if (encoders.find(std::string(" ") + c.needed_encoder + " ") == std::string::npos) {
            std::printf("skipping %s: no %s in this FFmpeg\n", c.name, c.needed_encoder);
            // Leaves out this movie only; the cases that use another encoder still run.
            continue;
        }
        const QString movie = dir.filePath(c.name);
        // With -v error only real errors reach the error output, which the check below prints, and
        // -nostdin keeps ffmpeg from waiting for keys.
        std::vector<std::string> argv{ffmpeg->toStdString(), "-v", "error", "-nostdin"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.push_back(movie.toStdString());
        const ProcessResult made = run_process(argv, 120s);
        // Ends the test at once, since without a finished movie the probe would have nothing to
        // describe.
        ASSERT_EQ(made.exit_status, 0) << made.standard_error;

        const MediaInfo info = probe_media(movie);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const DecoderProfile tv = decoder_profile(c.kind);
        EXPECT_EQ(plays_as_it_is(info, english, std::nullopt, tv), c.as_it_is);
        EXPECT_EQ(plan_conversion(info, english, CastStep::as_decided, std::nullopt, tv), c.plan);
    }
}

}  // namespace
}  // namespace reelhome
