/*
 * Tests how a conversion is kept from running too far ahead of the viewer, from the parts up to
 * the whole. First comes the sum of a playlist's segment durations, then the decision to hold or
 * release, which is a plain function of numbers. Last, a ConversionLead holds and releases a real
 * ffmpeg while the test reads the growing playlist and moves the playhead. That last test measures
 * progress with the same parser the first one checks, so a failure there is best looked into
 * first.
 */
#include "base/child_process.h"
#include "media/locate_binary.h"
#include "transcoder/conversion_lead.h"
#include "transcoder/hls_playlist_seconds.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// Each "#EXTINF:" line adds the number before its first comma. In the ffmpeg example that is 4 +
// 3.96 + 2.04 = 10.
TEST(HlsPlaylistSeconds, SumsTheSegmentDurations)
{
    struct Case {
        const char* name;
        QByteArray playlist;
        double seconds;
    };
    // The comma marks a duration as complete: "#EXTINF:4" and the half-written "#EXTINF:4." count
    // for nothing, so a playlist read in the middle of a write gives too little rather than a
    // wrong number. Negative, nan and inf values are passed over as well, since a single nan or
    // inf would spoil the whole sum. Commas in a title do no harm, as the number ends at the first
    // one.
    const Case cases[] = {
        {"empty", "", 0},
        {"header only", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n", 0},
        {"as ffmpeg writes it",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXT-X-PLAYLIST-TYPE:EVENT\n#EXTINF:4.000000,\nseg_00000.ts\n#EXTINF:3.960000,\nseg_00001.ts\n"
         "#EXTINF:2.040000,\nseg_00002.ts\n#EXT-X-ENDLIST\n",
         10},
        {"CRLF lines and titles", "#EXTM3U\r\n#EXTINF:1.5,Opening, first reel\r\na.ts\r\n#EXTINF:2,\r\nb.ts\r\n", 3.5},
        {"malformed lines skipped",
         "#EXTINF:abc,\nx.ts\n#EXTINF:-3,\n#EXTINF:nan,\n#EXTINF:inf,\n#EXTINF:4\n#EXTINF:,\n"
         "EXTINF:9,\n#EXTINF:2.5,\ny.ts\n",
         2.5},
        {"a last line caught half-written", "#EXTINF:4.0,\na.ts\n#EXTINF:4.", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(hls_playlist_seconds(c.playlist).count(), c.seconds);
    }
}

// The lead is what has been produced minus the playhead. Above 180 s the conversion is held, and
// once held it stays so until the lead is under 120 s. The gap between the bounds keeps ffmpeg
// from being stopped and continued around a single value; that is why a lead of 150 s gives either
// answer, depending on the present state. A playhead beyond the produced part gives a negative
// lead, 100 - 300 = -200, which does not hold.
TEST(ConversionLeadDecision, HoldsPastTheLimitAndReleasesUnderTheLowerBound)
{
    const LeadPolicy policy{.ahead_limit = Seconds(180), .resume_below = Seconds(120)};
    struct Case {
        double produced;
        double playhead;
        bool suspended_now;
        bool hold;
    };
    const Case cases[] = {
        {0, 0, false, false},      // nothing yet
        {180, 0, false, false},    // at the limit is still allowed
        {180.5, 0, false, true},   // past it
        {500, 400, false, false},  // the TV has caught up
        {700, 400, false, true},   // and runs ahead of it again
        {150, 0, true, true},      // held, between the bounds: stays held
        {150, 0, false, false},    // running, between the bounds: keeps running
        {120, 0, true, true},      // the lower bound itself still holds
        {119.9, 0, true, false},   // under it: released
        {600, 590, true, false},   // a jump forward releases
        {100, 300, false, false},  // a playhead past what exists (seek ahead)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.produced << " produced, playhead " << c.playhead << ", held "
                                        << c.suspended_now);
        EXPECT_EQ(should_suspend(Seconds(c.produced), Seconds(c.playhead), c.suspended_now, policy), c.hold);
    }
}

// A playlist that cannot be opened counts as 0 seconds, so the test can poll before ffmpeg has
// created it.
double produced_seconds(const QString& playlist)
{
    QFile file(playlist);
    return file.open(QIODevice::ReadOnly) ? hls_playlist_seconds(file.readAll()).count() : 0;
}

// Tests the condition before the deadline, so it is evaluated at least once and once more after
// the last sleep. The condition runs every 20 ms and should be cheap to repeat.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// ffmpeg copying the picture into HLS, held a few segments ahead of a
// playhead the test moves. It reads its input at three times real speed so
// that the lead's checks see each segment arrive.
TEST(ConversionLeadRealFfmpeg, HoldsCopyingFfmpegNearThePlayheadAndLetsItFinish)
{
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        GTEST_SKIP() << "FFmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string clip = QFile::encodeName(dir.filePath(QStringLiteral("clip.mkv"))).toStdString();
    // At 25 frames a second, "-g 50" puts a keyframe at least every 2 s. A copied picture can be
    // cut just at keyframes, so this is what lets the conversion below make 2 s segments and keeps
    // the bounds on the overshoot valid.
    const ProcessResult made = run_process({ffmpeg->toStdString(),
                                            "-nostdin",
                                            "-v",
                                            "error",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc2=size=320x240:rate=25:duration=60",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=60",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-g",
                                            "50",
                                            "-c:a",
                                            "aac",
                                            "-shortest",
                                            clip},
                                           180s);
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;

    const QString playlist = dir.filePath(QStringLiteral("index.m3u8"));
    // Held by the test as well as by the lead, so the child can still be waited for after the lead
    // is destroyed.
    std::shared_ptr<ChildProcess> child =
        ChildProcess::spawn({ffmpeg->toStdString(),
                             "-nostdin",
                             "-v",
                             "error",
                             "-readrate",
                             "3",
                             "-i",
                             clip,
                             "-c:v",
                             "copy",
                             "-c:a",
                             "aac",
                             "-f",
                             "hls",
                             "-hls_time",
                             "2",
                             "-hls_list_size",
                             "0",
                             "-hls_playlist_type",
                             "event",
                             "-hls_segment_filename",
                             QFile::encodeName(dir.filePath(QStringLiteral("seg_%05d.ts"))).toStdString(),
                             QFile::encodeName(playlist).toStdString()});
    // At three times real speed a 2 s segment takes about 0.7 s, so several checks at 100 ms fall
    // within each one. The hold therefore comes before a second segment past the limit is
    // finished.
    const LeadPolicy policy{.ahead_limit = Seconds(10), .resume_below = Seconds(6), .interval = 100ms};
    constexpr double segment = 2;
    auto lead = std::make_unique<ConversionLead>(child, playlist, policy);

    ASSERT_TRUE(eventually([&] { return lead->suspended(); }, 120s));
    const double held_at = produced_seconds(playlist);
    // With 2 s segments, a lead of 10 s is at the limit and still allowed; 12 s is the first one
    // past it. Hence more than 10 and at most 12.
    EXPECT_GT(held_at, policy.ahead_limit.count());
    EXPECT_LE(held_at, policy.ahead_limit.count() + segment);
    // Held: several intervals pass and nothing more is written.
    std::this_thread::sleep_for(1s);
    // Exact equality is right for these doubles: an unchanged playlist gives the same sum again.
    EXPECT_EQ(produced_seconds(playlist), held_at);
    EXPECT_TRUE(lead->suspended());
    // A held ffmpeg is paused, not ended, so it still counts as running.
    EXPECT_TRUE(child->running());

    // With about 12 s produced, the lead becomes 12 - 30 = -18 s, well under the 6 s at which a
    // held conversion is released.
    lead->set_playhead(Seconds(30));
    // New output has to be seen before suspended() is polled again. Otherwise the first hold, not
    // yet lifted, could satisfy the next wait at once.
    ASSERT_TRUE(eventually([&] { return produced_seconds(playlist) > held_at; }, 120s));
    // It runs up to the next limit, past the playhead, and is held again.
    ASSERT_TRUE(eventually([&] { return lead->suspended(); }, 120s));
    const double held_again = produced_seconds(playlist);
    EXPECT_GT(held_again, 30 + policy.ahead_limit.count());
    EXPECT_LE(held_again, 30 + policy.ahead_limit.count() + segment);

    // Without its lead, ffmpeg runs free to the end of the film.
    lead.reset();
    // ffmpeg may be held at the moment the lead is destroyed. It can finish within the limit just
    // if that destruction also lets it go on.
    ASSERT_TRUE(child->wait_for(180s));
    EXPECT_EQ(child->exit_status(), 0);
    QFile done(playlist);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    const QByteArray text = done.readAll();
    EXPECT_TRUE(text.contains("#EXT-X-ENDLIST"));
    // The tolerance of 1 s leaves room for sound and picture not ending at exactly the same
    // instant.
    EXPECT_NEAR(hls_playlist_seconds(text).count(), 60, 1);
}

}  // namespace
}  // namespace reelhome
