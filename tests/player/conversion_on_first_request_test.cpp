/*
 * Starts a real conversion of a short generated clip, then lets a first request arrive whose stop
 * token is already set. Both work through one shared HLSTranscoder, so the late request could
 * reach the running conversion; the test notes the output directory before it and compares
 * afterwards. Without FFmpeg the test is skipped.
 */
#include "player/conversion_on_first_request.h"

#include "base/child_process.h"
#include "base/operation_cancelled.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "transcoder/hls_transcoder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

const QString google_tv = QStringLiteral(
    "Mozilla/5.0 (Linux; Android 12; Build/STTE.230319.008) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/114.0.0.0 Safari/537.36 CrKey/1.56.500000 DeviceType/AndroidTV");

// The TV of a cast that was replaced still asks for its playlist; by then
// another cast's conversion runs, which that late request must not end.
TEST(ConversionOnFirstRequest, ARequestAfterItsCastWasReplacedStartsNothingAndEndsNothing)
{
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        GTEST_SKIP() << "FFmpeg is not installed";
    QTemporaryDir folder;
    const QString movie = folder.filePath(QStringLiteral("film.mkv"));
    // At 25 frames a second, a keyframe every 50 frames with scene cuts turned off falls on each
    // full 2 seconds, so the 8 seconds of picture hold 4 of them.
    const ProcessResult made = run_process({ffmpeg->toStdString(),
                                            "-v",
                                            "error",
                                            "-nostdin",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc2=s=320x180:r=25:d=8",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:duration=8",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "medium",
                                            "-g",
                                            "50",
                                            "-keyint_min",
                                            "50",
                                            "-sc_threshold",
                                            "0",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-c:a",
                                            "aac",
                                            movie.toStdString()},
                                           120s);
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;

    auto transcoder = std::make_shared<HLSTranscoder>();
    transcoder->start(movie, Seconds(0), 35s, {}, ConversionPlan{true, true, 0});
    // Read before the late request, to tell afterwards whether the same conversion still holds the
    // transcoder.
    const QString running = transcoder->output_directory();

    StopSource replaced;
    // The stop comes before the object is built, so the token it gets is already stopped when
    // start_for runs.
    replaced.request_stop();
    ConversionOnFirstRequest late(transcoder, movie, probe_media(movie), QLocale::c(), std::nullopt, CastDevice{}, 35s,
                                  replaced.get_token());
    EXPECT_THROW(late.start_for(google_tv), OperationCancelled);
    EXPECT_FALSE(late.chosen());
    // The same name says no other conversion took the transcoder; the folder still on disk says
    // the running one was not torn down.
    EXPECT_EQ(transcoder->output_directory(), running);
    EXPECT_TRUE(QFileInfo::exists(running));
    // Ends the conversion while its source film still exists; the temporary folder goes at the end
    // of the scope.
    transcoder->stop();
}

}  // namespace
}  // namespace reelhome
