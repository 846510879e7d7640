/*
 * Runs HLSTranscoder with the installed ffmpeg on test films and checks the playlist, the
 * segments' contents, the durations and the cleanup. Where the picture is copied, checksums of the
 * stream's first pictures are compared with the film's, which shows both where the stream begins
 * and that nothing was encoded again. Each test calls start, reads the playlist and segments from
 * the output directory, and calls stop last, because stop removes that directory. The fixtures
 * skip the tests when FFmpeg, or for HEVC its libx265 encoder, is not installed.
 */
#include "media/keyframe_seek.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "test_support.h"
#include "transcoder/hls_playlist_seconds.h"
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// A file that is missing or cannot be opened reads as empty text, so a caller can poll a playlist
// without a special case.
QString read_text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sum of the segment durations once ffmpeg has finished the playlist.
double finished_duration(const QString& playlist, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QString text;
    // The playlist is read afresh each time, as ffmpeg adds to it while converting. The sum is
    // final once the end tag is there; -1.0 at the limit lies outside every range the tests
    // expect.
    while (!(text = read_text(playlist)).contains("#EXT-X-ENDLIST")) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1.0;
        std::this_thread::sleep_for(100ms);
    }
    return hls_playlist_seconds(text.toUtf8()).count();
}

// The condition is asked before the clock, so one that already holds succeeds even with no time
// left.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Generous, so a busy CI machine makes these slow rather than failed.
constexpr std::chrono::seconds patient{120};

class RealFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test's body from running at all.
        if (!locate_binary("ffmpeg") || !locate_binary("ffprobe"))
            GTEST_SKIP() << "FFmpeg is not installed";
    }
};

TEST_F(RealFfmpeg, Converts1080pMovieWithAc3IntoAnEventStream)
{
    const QString movie = testing::movie_1080p_with_ac3();
    HLSTranscoder transcoder;
    const QString playlist = transcoder.start(movie, Seconds(0.0), patient);
    const QString directory = transcoder.output_directory();

    const QString text = read_text(playlist);
    EXPECT_TRUE(text.contains("#EXT-X-PLAYLIST-TYPE:EVENT")) << text.toStdString();
    EXPECT_TRUE(text.contains("#EXT-X-TARGETDURATION:4")) << text.toStdString();
    EXPECT_TRUE(text.contains("#EXT-X-INDEPENDENT-SEGMENTS")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("^segment-000000\\.ts$", QRegularExpression::MultilineOption)))
        << "segments are named bare so they resolve next to the playlist";

    const auto segment = testing::probe(directory + "/segment-000000.ts");
    EXPECT_EQ(segment.format, "mpegts");
    // With no plan given, the film's AC-3 comes out as AAC, and in stereo.
    EXPECT_EQ(segment.codecs, (std::vector<QString>{"h264", "aac"}));
    EXPECT_EQ(segment.width, 1920);
    EXPECT_EQ(segment.height, 1080);
    EXPECT_EQ(segment.audio_channels, 2);

    transcoder.stop();
    EXPECT_FALSE(QFileInfo::exists(directory));
    // Looks once, without waiting, so stop() has to have ended ffmpeg by the time it returns.
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(RealFfmpeg, SeekedVideoOnlyMovieStartsAtTheOffset)
{
    const QString movie = testing::movie_video_only_40s();
    HLSTranscoder transcoder;
    const QString playlist = transcoder.start(movie, Seconds(30.0), patient);

    const auto segment = testing::probe(transcoder.output_directory() + "/segment-000000.ts");
    // A film without sound has to give a stream without sound, not a failed start.
    EXPECT_EQ(segment.codecs, std::vector<QString>{"h264"});

    // 40 s of movie from 30 s on leaves 10 s of stream.
    const double duration = finished_duration(playlist, 60s);
    EXPECT_NEAR(duration, 10.0, 0.5);

    transcoder.stop();
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(RealFfmpeg, ACopiedPictureIsTheFilmsOwnFromTheKeyframeBeforeTheJumpOn)
{
    const QString movie = testing::movie_keyframes_every_5s_with_ac3();
    const MediaInfo info = probe_media(movie);
    const ConversionPlan plan = plan_conversion(info, QLocale::c(), CastStep::as_decided);
    // Picture copied, sound converted, first audio track: the case in which the start depends on
    // the film's keyframes.
    ASSERT_EQ(plan, (ConversionPlan{true, false, 0}));

    // A jump to 37 s starts the copy on the keyframe at 35 s.
    const std::optional<Seconds> keyframe =
        keyframe_at_or_before(movie, Seconds(37), info.start_time.value_or(Seconds(0)));
    ASSERT_TRUE(keyframe);
    EXPECT_NEAR(keyframe->count(), 35.0, 0.01);

    HLSTranscoder transcoder;
    // ffmpeg asked for 37 s begins there by itself, sound and picture.
    const QString playlist = transcoder.start(movie, Seconds(37.0), patient, {}, plan);
    const QString segment = transcoder.output_directory() + "/segment-000000.ts";
    EXPECT_EQ(testing::probe(segment).codecs, (std::vector<QString>{"h264", "aac"}));

    // The same pictures, bit for bit, as the film's from its keyframe on:
    // nothing was decoded and encoded again.
    const int first_picture = static_cast<int>(std::lround(keyframe->count() * 25.0));
    // At 25 pictures a second the keyframe at 35 s is picture 35 x 25 = 875; rounding keeps a time
    // such as 34.999 from giving 874. Fifty pictures are 2 s, well within the first 5 s segment.
    const std::vector<QString> copied = testing::picture_checksums(segment, 0, 50);
    ASSERT_EQ(copied.size(), 50u);
    EXPECT_EQ(copied, testing::picture_checksums(movie, first_picture, 50));

    // The converted sound begins with the copied picture.
    const std::vector<double> starts = testing::stream_start_times(segment);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0], starts[1], 0.1);

    // Segments follow the film's keyframes, whatever "-hls_time" asks.
    EXPECT_NEAR(finished_duration(playlist, 60s), 60.0 - keyframe->count(), 0.2);
    // A copy can be cut only at keyframes, here 5 s apart, so the target is 5 where the encoded
    // film above has 4.
    EXPECT_TRUE(read_text(playlist).contains("#EXT-X-TARGETDURATION:5")) << read_text(playlist).toStdString();

    transcoder.stop();
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(RealFfmpeg, ACopyKeepsOnlyItsLeadAheadOfTheTvAndAHeldOneStillStops)
{
    const QString movie = testing::movie_keyframes_every_5s_with_ac3();
    for (const SegmentFormat segments : {SegmentFormat::mpeg_ts, SegmentFormat::fmp4}) {
        const char* kind = segments == SegmentFormat::fmp4 ? "fMP4" : "MPEG-TS";
        HLSTranscoder transcoder;
        // The lead of 10 s is short against the 60 s film, so the conversion has to be held long
        // before it could finish.
        transcoder.set_lead_policy(LeadPolicy{Seconds(10), Seconds(6), 50ms});
        const QString playlist =
            transcoder.start(movie, Seconds(0.0), patient, {}, ConversionPlan{true, false, 0, segments});
        const auto listed = [&] { return hls_playlist_seconds(read_text(playlist).toUtf8()).count(); };

        // Held a segment past the lead, far short of the film's 60 s.
        ASSERT_TRUE(wait_until([&] { return transcoder.held_for_lead(); }, 60s)) << kind;
        // Gives a conversion that is not really held the time to list more segments.
        std::this_thread::sleep_for(500ms);
        // The 10 s lead, plus one 5 s segment that was already under way, plus 0.1 s for rounding:
        // at most 15.1 s.
        EXPECT_LE(listed(), 10.0 + 5.0 + 0.1) << kind;
        EXPECT_FALSE(read_text(playlist).contains("#EXT-X-ENDLIST")) << kind;

        // The TV moving on lets it go on.
        transcoder.set_playhead(Seconds(20));
        // With the TV at 20 s the lead reaches to 30 s. More than 25 s listed cannot come from the
        // first hold, which ended at 15.1 s at most, so the conversion did go on.
        ASSERT_TRUE(wait_until([&] { return listed() > 25.0; }, 60s)) << kind << ' ' << listed();

        // Held again, and Stop still ends it at once, folder and all.
        ASSERT_TRUE(wait_until([&] { return transcoder.held_for_lead(); }, 60s)) << kind;
        const QString directory = transcoder.output_directory();
        // A process that does not end on SIGTERM gets its SIGKILL 3 s later, so a stop within 3 s
        // shows that the held ffmpeg ended when asked.
        const auto asked = std::chrono::steady_clock::now();
        transcoder.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << kind << ": a held ffmpeg waited for its SIGKILL";
        EXPECT_FALSE(QFileInfo::exists(directory)) << kind;
        EXPECT_TRUE(testing::child_processes().empty()) << kind;
    }
}

// What a TV reads first from a fragmented-MP4 stream: the header the
// playlist names, then the first segment, as one file.
QString first_fragment(const QString& directory, const QTemporaryDir& scratch)
{
    // The path is good for as long as scratch lives, and a second call with the same scratch
    // overwrites the file. An empty path means that a part could not be opened. The data is
    // flushed when the file object closes on return, so callers read it whole.
    const QString joined = scratch.filePath("first.mp4");
    QFile out(joined);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    // The header has to come first: a fragment holds samples but not the codec setup needed to
    // decode them.
    for (const QString name : {"init.mp4", "segment-000000.m4s"}) {
        QFile part(QDir(directory).filePath(name));
        if (!part.open(QIODevice::ReadOnly))
            return {};
        out.write(part.readAll());
    }
    return joined;
}

// The number of the movie's picture shown at `movie_time` (its time from
// the file's start, as a stream's start is given), at 25 pictures a second.
int picture_at(const QString& movie, Seconds movie_time)
{
    // The film's own timestamps need not begin at zero, and its first picture may come later than
    // the file's start. With a file start of 0 and a first picture at 0.08 s, a movie time of 6 s
    // gives (6 + 0 - 0.08) x 25 = picture 148. The picture has to be the film's first stream.
    const double file_start = probe_media(movie).start_time.value_or(Seconds(0)).count();
    const double first_picture = testing::stream_start_times(movie).at(0);
    return static_cast<int>(std::lround((movie_time.count() + file_start - first_picture) * 25.0));
}

// Checksums as plain strings, so a mismatch reads as text.
std::vector<std::string> readable(const std::vector<QString>& sums)
{
    std::vector<std::string> lines;
    for (const QString& sum : sums)
        lines.push_back(sum.toStdString());
    return lines;
}

class RealFfmpegHevc : public RealFfmpeg {
protected:
    void SetUp() override
    {
        RealFfmpeg::SetUp();
        // A skip in the base class returns only from the base's SetUp, so without this check the
        // function would go on to ask a missing ffmpeg for its encoders.
        if (IsSkipped())
            return;
        if (!testing::has_encoder("libx265")) {
            std::printf("skipped: this ffmpeg has no libx265 to make an HEVC film with\n");
            GTEST_SKIP() << "this ffmpeg has no libx265 to make an HEVC film with";
        }
    }
};

TEST_F(RealFfmpegHevc, HevcIsCopiedIntoFragmentedMp4WithItsHeaderAndOnlyStereoAacSound)
{
    const QString movie = testing::movie_hevc_with_ac3_and_aac();
    HLSTranscoder transcoder;
    // The plan's rule converts the 5.1 AC-3, which fragmented MP4 does not
    // carry well.
    const ConversionPlan plan = in_fmp4_segments(ConversionPlan{true, true, 0}, probe_media(movie));
    // The plan went in with copy_audio true, so false shows that in_fmp4_segments overruled it.
    EXPECT_FALSE(plan.copy_audio);
    const QString playlist = transcoder.start(movie, Seconds(0), patient, {}, plan);
    const QString directory = transcoder.output_directory();
    EXPECT_EQ(transcoder.stream_start(), Seconds(0));

    const QString text = read_text(playlist);
    EXPECT_TRUE(text.contains("#EXT-X-MAP:URI=\"init.mp4\"")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("^segment-000000\\.m4s$", QRegularExpression::MultilineOption)))
        << text.toStdString();

    QTemporaryDir scratch;
    const auto first = testing::probe(first_fragment(directory, scratch));
    EXPECT_TRUE(first.format.contains("mp4")) << first.format.toStdString();
    EXPECT_EQ(first.codecs, (std::vector<QString>{"hevc", "aac"}));
    // The hvc1 tag says that the parameter sets are in the header alone; hev1 would allow them
    // among the pictures too.
    EXPECT_EQ(first.video_tag, "hvc1");
    EXPECT_EQ(first.audio_channels, 2);
    // The film's own pictures, not encoded again.
    const std::vector<QString> copied = testing::picture_checksums(scratch.filePath("first.mp4"), 0, 25);
    ASSERT_EQ(copied.size(), 25u);
    EXPECT_EQ(readable(copied), readable(testing::picture_checksums(movie, 0, 25)));

    EXPECT_NEAR(finished_duration(playlist, 60s), 12.0, 0.2);
    transcoder.stop();
    EXPECT_FALSE(QFileInfo::exists(directory));
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(RealFfmpegHevc, AJumpOntoAKeyframeStartsWhereTheCopyBeganWithTheAacCopiedAsItIs)
{
    const QString movie = testing::movie_hevc_with_ac3_and_aac();
    const MediaInfo info = probe_media(movie);
    const std::optional<Seconds> keyframe =
        keyframe_at_or_before(movie, Seconds(6.1), info.start_time.value_or(Seconds(0)));
    ASSERT_TRUE(keyframe);

    HLSTranscoder transcoder;
    // Audio track 1 is the second one, the mono AAC. Copied it stays mono, while converted sound
    // comes out in stereo, so the channel count below tells the two apart.
    const QString playlist =
        transcoder.start(movie, *keyframe, patient, {}, ConversionPlan{true, true, 1, SegmentFormat::fmp4});
    const std::optional<Seconds> start = transcoder.stream_start();
    ASSERT_TRUE(start);
    // The copy may begin on an earlier keyframe but not after the one asked for; 0.001 s allows
    // for rounding. The checks below therefore reckon from the reported start and not from the
    // keyframe.
    EXPECT_LE(start->count(), keyframe->count() + 0.001);

    QTemporaryDir scratch;
    const QString first = first_fragment(transcoder.output_directory(), scratch);
    const auto probed = testing::probe(first);
    EXPECT_EQ(probed.codecs, (std::vector<QString>{"hevc", "aac"}));
    EXPECT_EQ(probed.audio_channels, 1) << "the mono AAC was converted, not copied";
    const std::vector<QString> copied = testing::picture_checksums(first, 0, 10);
    ASSERT_EQ(copied.size(), 10u);
    EXPECT_EQ(readable(copied), readable(testing::picture_checksums(movie, picture_at(movie, *start), 10)));

    EXPECT_NEAR(finished_duration(playlist, 60s), 12.0 - start->count(), 0.2);
    transcoder.stop();
    EXPECT_TRUE(testing::child_processes().empty());
}

// ffmpeg's seek backs off a little for films with B-frames, so a jump just
// past a keyframe of a Matroska film begins on the keyframe before, not on
// the one the file's index gives. The stream's start is where its first
// picture really is, in either kind of segment.
TEST_F(RealFfmpeg, ACopysStartIsTheTimeOfItsFirstPictureJustPastAKeyframe)
{
    const QString movie = testing::movie_h264_with_b_frames();
    const MediaInfo info = probe_media(movie);
    const Seconds file_start = info.start_time.value_or(Seconds(0));
    for (const SegmentFormat segments : {SegmentFormat::mpeg_ts, SegmentFormat::fmp4}) {
        // Two places in the film, so that a start that is right by chance at one of them does not
        // pass.
        for (const double near : {6.1, 14.1}) {
            const bool fmp4 = segments == SegmentFormat::fmp4;
            const std::string where = (fmp4 ? "fMP4 at " : "MPEG-TS at ") + std::to_string(near);
            const std::optional<Seconds> keyframe = keyframe_at_or_before(movie, Seconds(near), file_start);
            ASSERT_TRUE(keyframe) << where;
            // At 25 pictures a second 0.05 s is little more than one picture, near enough to the
            // keyframe for the seek's back-off to matter.
            const Seconds target = *keyframe + Seconds(0.05);
            ConversionPlan plan = plan_conversion(info, QLocale::c(), CastStep::as_decided);
            ASSERT_TRUE(plan.copy_video) << where;
            // Only the kind of segment is changed, so both rounds copy the same picture by the
            // same decision.
            plan.segments = segments;

            HLSTranscoder transcoder;
            transcoder.start(movie, target, patient, {}, plan);
            const std::optional<Seconds> start = transcoder.stream_start();
            ASSERT_TRUE(start) << where;
            // Compared with the target and not with the keyframe, as beginning one keyframe
            // earlier is allowed if it is reported.
            EXPECT_LE(start->count(), target.count()) << where;

            QTemporaryDir scratch;
            const QString directory = transcoder.output_directory();
            // An MPEG-TS segment can be read by itself; a fragmented one needs its header joined
            // on first.
            const QString first = fmp4 ? first_fragment(directory, scratch) : directory + "/segment-000000.ts";
            const auto probed = testing::probe(first);
            EXPECT_EQ(probed.codecs, (std::vector<QString>{"h264", "aac"})) << where;
            if (fmp4) {
                EXPECT_EQ(probed.video_tag, "avc1") << where;
            }
            const std::vector<QString> copied = testing::picture_checksums(first, 0, 5);
            ASSERT_EQ(copied.size(), 5u) << where;
            // If the stream began a keyframe earlier than the start it reports, these checksums
            // would be of other pictures and differ.
            EXPECT_EQ(readable(copied), readable(testing::picture_checksums(movie, picture_at(movie, *start), 5)))
                << where << ": the stream does not begin at " << start->count() << " s";
            transcoder.stop();
        }
    }
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(RealFfmpeg, AnEncodedPictureGoesIntoFragmentedMp4TooAndStartsWhereAsked)
{
    const QString movie = testing::movie_h264_with_b_frames();
    HLSTranscoder transcoder;
    const QString playlist =
        transcoder.start(movie, Seconds(3.3), patient, {}, ConversionPlan{false, false, 0, SegmentFormat::fmp4});
    // An encoded picture can begin anywhere, so the start is exactly the 3.3 s asked for, with no
    // keyframe to go back to.
    EXPECT_EQ(transcoder.stream_start(), Seconds(3.3));
    EXPECT_TRUE(read_text(playlist).contains("#EXT-X-MAP:URI=\"init.mp4\"")) << read_text(playlist).toStdString();

    QTemporaryDir scratch;
    const auto first = testing::probe(first_fragment(transcoder.output_directory(), scratch));
    EXPECT_EQ(first.codecs, (std::vector<QString>{"h264", "aac"}));
    EXPECT_EQ(first.video_tag, "avc1");
    EXPECT_EQ(first.audio_channels, 2);
    transcoder.stop();
    EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(RealFfmpeg, TimedOutStartLeavesFfmpegConvertingUntilStop)
{
    const QString movie = testing::movie_1080p_with_ac3();
    HLSTranscoder transcoder;
    // 10 ms are too few for a first segment, so start throws, yet the conversion goes on.
    EXPECT_THROW(transcoder.start(movie, Seconds(0), std::chrono::milliseconds(10)), TranscodeError);
    // The directory still has to be known after the failed start, since stop() is what removes it.
    const QString directory = transcoder.output_directory();
    EXPECT_TRUE(QFileInfo(directory).isDir());
    // Exactly one child: the timeout neither ended ffmpeg nor started another.
    EXPECT_EQ(testing::child_processes().size(), 1u);

    transcoder.stop();
    EXPECT_FALSE(QFileInfo::exists(directory));
    EXPECT_TRUE(testing::child_processes().empty());
}

}  // namespace
}  // namespace reelhome
