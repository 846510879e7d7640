#include "base/child_process.h"
#include "base/seconds_to_duration.h"
#include "test_support.h"
#include "transcoder/hls_transcoder.h"
#include "transcoder/hls_transcoder_test_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::FakeFfmpeg;

// The space in the name shows that the path reaches ffmpeg as a single argument.
const QString movie = "/movies/A film.mkv";

// Turns a failure into text that can be compared; "(no failure)" stands for an action that
// returned normally. Exceptions not derived from std::exception pass through.
std::string message_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

bool is_directory(const QString& path)
{
    return QFileInfo(path).isDir();
}

// Polls for up to 100 × 50 ms = 5 s. The condition is evaluated again for the result, so it must
// be repeatable without side effects.
bool soon(const std::function<bool()>& done)
{
    for (int i = 0; i < 100 && !done(); ++i)
        std::this_thread::sleep_for(50ms);
    return done();
}

// What the listing prints decides, even if the program then fails. A program that cannot be
// started at all gives libx264 rather than an error.
TEST(SelectEncoder, FollowsTheListingWhateverItsExitStatus)
{
    FakeFfmpeg videotoolbox("lists_videotoolbox_and_fails.sh");
    EXPECT_EQ(HLSTranscoder::select_encoder(videotoolbox.program()), "h264_videotoolbox");

    FakeFfmpeg plain("prints_and_exits.sh");
    EXPECT_EQ(HLSTranscoder::select_encoder(plain.program()), "libx264");

    EXPECT_EQ(HLSTranscoder::select_encoder("/nonexistent/ffmpeg"), "libx264");
}

// Being listed is not enough: a short trial encode must succeed as well, or the choice falls back
// to libx264. The script writes the trial's arguments to the file named in the environment.
TEST(SelectEncoder, VideoToolboxOnlyWhenItsTrialEncodes)
{
    FakeFfmpeg videotoolbox("lists_videotoolbox_and_fails.sh");
    QTemporaryDir scratch;
    const QString trial_file = QDir(scratch.path()).filePath("trial");
    ::setenv("FAKE_TRIAL_ARGS_FILE", QFile::encodeName(trial_file).constData(), 1);
    const struct {
        bool trial_fails;
        const char* encoder;
    } cases[] = {{false, "h264_videotoolbox"}, {true, "libx264"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trial_fails);
        // Without this, the record of the first round would pass for a trial in the second.
        QFile::remove(trial_file);
        if (c.trial_fails)
            ::setenv("FAKE_TRIAL_FAILS", "1", 1);
        EXPECT_EQ(HLSTranscoder::select_encoder(videotoolbox.program()), c.encoder);
        ::unsetenv("FAKE_TRIAL_FAILS");

        QFile recorded(trial_file);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly)) << "no trial ran";
        const QStringList trial = QString::fromUtf8(recorded.readAll()).split(u'\n');
        for (const char* expected : {"testsrc2=s=1280x720:r=25:d=1", "h264_videotoolbox", "null"})
            EXPECT_TRUE(trial.contains(QString::fromLatin1(expected))) << expected;
    }
    ::unsetenv("FAKE_TRIAL_ARGS_FILE");
}

// The second argument is the folder searched for render nodes, here a temporary one, so the result
// does not depend on this machine's hardware.
TEST(SelectEncoder, VaapiOnlyWithARenderNodeAndATrialThatWorks)
{
    FakeFfmpeg vaapi("lists_vaapi.sh");
    QTemporaryDir nodes;
    const QString node = QDir(nodes.path()).filePath("renderD128");
    EXPECT_EQ(HLSTranscoder::select_encoder(vaapi.program(), nodes.path()), "libx264") << "no render node";
    // Checked while the folder is still empty, because the trials below record arguments of their
    // own.
    EXPECT_TRUE(vaapi.recorded_args().empty()) << "a trial ran without a render node";

    QFile(node).open(QIODevice::WriteOnly);
    QFile(QDir(nodes.path()).filePath("renderD129")).open(QIODevice::WriteOnly);
    // Of two nodes, renderD128 is taken before renderD129. The result joins the prefix and the
    // node's path, the form that command_line takes apart again.
    EXPECT_EQ(HLSTranscoder::select_encoder(vaapi.program(), nodes.path()), vaapi_encoder_prefix + node);
    const std::vector<QString> trial = vaapi.recorded_args();
    const auto device = std::find(trial.begin(), trial.end(), QStringLiteral("-vaapi_device"));
    ASSERT_NE(device, trial.end());
    EXPECT_EQ(*(device + 1), node);
    EXPECT_NE(std::find(trial.begin(), trial.end(), QStringLiteral("h264_vaapi")), trial.end());

    ::setenv("FAKE_TRIAL_FAILS", "1", 1);
    EXPECT_EQ(HLSTranscoder::select_encoder(vaapi.program(), nodes.path()), "libx264") << "the trial failed";
    ::unsetenv("FAKE_TRIAL_FAILS");
}

// The same transcoder is started twice without a stop between, so the second round is a restart.
// Its start of -5 s is raised to 0, which also means no "-ss" among the arguments.
TEST(Start, RunsTheCommandLineInAPrivateDirectoryAndRestartsCleanly)
{
    FakeFfmpeg ffmpeg("lists_videotoolbox_and_fails.sh");
    HLSTranscoder transcoder;
    const struct {
        double start_at;
        double offset;
    } cases[] = {{754.25, 754.25}, {-5.0, 0.0}};
    QString previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start_at);
        const QString playlist = transcoder.start(movie, Seconds(c.start_at));
        const QString directory = transcoder.output_directory();
        EXPECT_EQ(playlist, directory + "/index.m3u8");

        std::vector<QString> expected =
            HLSTranscoder::command_line(ffmpeg.program(), movie, Seconds(c.offset), "h264_videotoolbox", directory);
        expected.erase(expected.begin());  // the script records its arguments only
        EXPECT_EQ(ffmpeg.recorded_args(), expected);
        const auto args = ffmpeg.recorded_args();
        EXPECT_EQ(std::count(args.begin(), args.end(), "-ss"), c.offset != 0.0 ? 1 : 0);

        const QFileInfo info(directory);
        // The folder lies directly in the system's temporary directory, which other users may
        // share; hence the check below that its mode is 0700, open to its owner alone.
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith("reelhome-hls-"));
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(directory).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);

        if (!previous.isEmpty()) {
            // Removed once the old ffmpeg has gone, which the restart does not wait for.
            EXPECT_TRUE(soon([&] { return !is_directory(previous); })) << "the restart left the old stream behind";
        }
        previous = directory;
    }
    transcoder.stop();
    // No polling here, unlike after the restart: stop() returns once the folder has been removed.
    EXPECT_FALSE(is_directory(previous));
}

// The message is the last ten lines that are not blank, with trailing white space cut. "\r\n" and
// a lone "\r" both end a line, so progress output splits properly too. Of twelve lines, 3 to 12
// remain; if all are blank, a fixed sentence takes their place.
TEST(Start, FfmpegThatExitsEarlyIsReportedWithItsLastLines)
{
    std::string twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += "line " + std::to_string(i) + "\n";
    const struct {
        std::string error_output;
        std::string message;
    } cases[] = {
        {"first  \r\nsecond\rthird\n", "first\nsecond\nthird"},
        {twelve, "line 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12"},
        {"\n \n\t\n", "FFmpeg stopped before producing the stream."},
        {"", "FFmpeg stopped before producing the stream."},
    };
    FakeFfmpeg ffmpeg("prints_and_exits.sh");
    HLSTranscoder transcoder;
    // One transcoder serves all the rows, so each start after the first also has to clear away a
    // failed conversion.
    for (const auto& c : cases) {
        ffmpeg.set_error_output(c.error_output);
        try {
            transcoder.start(movie);
            ADD_FAILURE() << "start succeeded";
        } catch (const TranscodeError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // What ffmpeg wrote stays until the next stop.
        EXPECT_TRUE(is_directory(transcoder.output_directory()));
    }
}

TEST(Start, KeepsTheLatestLinesOfALongErrorOutput)
{
    std::string output;
    for (int i = 1; i <= 101; ++i)
        output += std::to_string(i) + "\n";
    FakeFfmpeg ffmpeg("prints_and_exits.sh");
    ffmpeg.set_error_output(output);
    HLSTranscoder transcoder;
    EXPECT_EQ(message_of([&] { transcoder.start(movie); }), "92\n93\n94\n95\n96\n97\n98\n99\n100\n101");
    transcoder.stop();
}

// The segment's file exists before it has any content. start() must wait for a size above 0, or a
// player would be handed an empty segment.
TEST(Start, AnEmptyFirstSegmentIsNotReady)
{
    FakeFfmpeg ffmpeg("fills_first_segment_late.sh");
    HLSTranscoder transcoder;
    transcoder.start(movie);
    EXPECT_GT(QFileInfo(transcoder.output_directory() + "/segment-000000.ts").size(), 0);
}

// A listing that hangs is an error, unlike one that cannot be run, which select_encoder answers
// with libx264. The 300 ms limit appears in the message as "0.3 seconds".
TEST(Start, HangingEncoderListingFailsWithItsCommandAndLimit)
{
    FakeFfmpeg ffmpeg("hangs_listing.sh");
    // The limit is static and applies to every transcoder, so the destructor restores the 10 s
    // even when an assertion leaves the test early.
    struct ShortListingLimit {
        ShortListingLimit() { HLSTranscoderTestAccess::set_encoder_listing_limit(300ms); }
        ~ShortListingLimit() { HLSTranscoderTestAccess::set_encoder_listing_limit(10s); }
    } short_limit;
    HLSTranscoder transcoder;
    try {
        transcoder.start(movie);
        ADD_FAILURE() << "start succeeded";
    } catch (const ProcessTimeout& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("-hide_banner -encoders"), std::string::npos) << message;
        EXPECT_NE(message.find("0.3 seconds"), std::string::npos) << message;
    }
    // The folder is created before the encoders are listed and is remembered although start()
    // failed. It is empty because no conversion ran, and the next stop() removes it.
    const QString directory = transcoder.output_directory();
    EXPECT_TRUE(QDir(directory).isEmpty());
    transcoder.stop();
    EXPECT_FALSE(is_directory(directory));
}

// The failure to launch reaches the caller as a std::system_error with its code intact, so the
// cause can be told apart from an ffmpeg that ran and stopped.
TEST(Start, FfmpegThatCannotRunFailsWithTheSystemsError)
{
    FakeFfmpeg ffmpeg("cannot_run.sh");
    HLSTranscoder transcoder;
    try {
        transcoder.start(movie);
        ADD_FAILURE() << "start succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    }
    const QString directory = transcoder.output_directory();
    EXPECT_TRUE(QDir(directory).isEmpty());
    transcoder.stop();
    EXPECT_FALSE(is_directory(directory));
}

// A time-out ends the wait, not the conversion. With a limit of 0 the start fails at once, yet
// ffmpeg has already been launched and the folder stays accessible until stop().
TEST(Start, TimeOutLeavesFfmpegRunningUntilTheNextStop)
{
    FakeFfmpeg ffmpeg("never_ready.sh");
    HLSTranscoder transcoder;
    for (double timeout : {0.0, 0.3}) {
        EXPECT_EQ(message_of([&] { transcoder.start(movie, Seconds(0), seconds_to_duration(timeout)); }),
                  "Timed out while preparing the first video segment.");
        // The script may report its process id later than start() gives up, so the id is waited
        // for.
        const pid_t pid = ffmpeg.wait_for_pid(5s);
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(testing::process_gone(pid));
        const QString directory = transcoder.output_directory();
        EXPECT_TRUE(is_directory(directory));

        transcoder.stop();
        EXPECT_TRUE(testing::process_gone(pid));
        EXPECT_FALSE(is_directory(directory));
        // Otherwise the next round could be given the id of the process that has just ended.
        ffmpeg.forget_reported_pids();
    }
}

// The process is looked up straight after stop() returns, so stop() has to wait through the
// SIGTERM, the grace period and the SIGKILL before it removes the folder.
TEST(Stop, KillsFfmpegThatIgnoresTerminate)
{
    FakeFfmpeg ffmpeg("ignores_sigterm.sh");
    HLSTranscoder transcoder;
    transcoder.start(movie);
    const pid_t pid = ffmpeg.wait_for_pid(5s);
    ASSERT_GT(pid, 0);
    const QString directory = transcoder.output_directory();
    transcoder.stop();
    EXPECT_TRUE(testing::process_gone(pid));
    EXPECT_FALSE(is_directory(directory));
}

TEST(Restart, GoesOnWithoutWaitingForTheOldFfmpegAndStopStillLeavesNothing)
{
    FakeFfmpeg ffmpeg("ignores_sigterm.sh");
    HLSTranscoder transcoder;
    transcoder.start(movie);
    const pid_t old_pid = ffmpeg.wait_for_pid(5s);
    ASSERT_GT(old_pid, 0);
    const QString old_directory = transcoder.output_directory();
    ffmpeg.forget_reported_pids();

    // The old conversion's ending is held before its folder goes, so what
    // the restart leaves behind shows whether it waited for that ending,
    // however slowly this machine runs.
    auto reached = std::make_shared<std::promise<bool>>();
    std::future<bool> ffmpeg_gone_at_removal = reached->get_future();
    std::promise<void> release;
    // The hook may run on another thread, so it keeps its own copies of the shared promise and
    // future instead of references to locals. The wait is capped at 60 s so that it ends even
    // without a release, and the destructor clears the hook for later tests.
    struct Pause {
        Pause(std::shared_ptr<std::promise<bool>> reached, std::shared_future<void> released, pid_t old_pid)
        {
            HLSTranscoderTestAccess::set_removal_pause([reached, released, old_pid] {
                reached->set_value(testing::process_gone(old_pid));
                released.wait_for(60s);
            });
        }
        ~Pause() { HLSTranscoderTestAccess::set_removal_pause(nullptr); }
    } pause(reached, release.get_future().share(), old_pid);

    // Deaf to SIGTERM, the old ffmpeg lives until its SIGKILL 3 s later.
    transcoder.start(movie, Seconds(30.0));
    const pid_t new_pid = ffmpeg.wait_for_pid(5s);
    ASSERT_GT(new_pid, 0);
    // The new ffmpeg is already running while the old folder still exists, which shows that
    // start() did not wait for the old ending.
    EXPECT_TRUE(is_directory(old_directory)) << "the restart waited for the old conversion to end";
    const QString new_directory = transcoder.output_directory();
    EXPECT_NE(new_directory, old_directory);

    ASSERT_EQ(ffmpeg_gone_at_removal.wait_for(30s), std::future_status::ready) << "the old conversion never ended";
    // The hook noted this just before the removal: the process has to be gone first, or it could
    // write new segments into a folder being deleted.
    EXPECT_TRUE(ffmpeg_gone_at_removal.get()) << "removed while its ffmpeg could still write in it";
    // Must come before stop(), which waits for the old conversion's ending and would report a
    // folder still being removed if the hook went on holding it.
    release.set_value();

    transcoder.stop();
    EXPECT_TRUE(testing::process_gone(old_pid));
    EXPECT_TRUE(testing::process_gone(new_pid));
    EXPECT_FALSE(is_directory(old_directory));
    EXPECT_FALSE(is_directory(new_directory));
}

// Whether this system lets the unwaitable stand-in trace itself.
bool unwaitable_ffmpeg_works()
{
    // Any failure to run the probe, a time-out included, counts as "no", and the tests that need
    // tracing are then skipped.
    try {
        return run_process({TRANSCODER_UNWAITABLE_FFMPEG, "--probe"}, 10s).exit_status == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// A restart leaves the first conversion to end in the background, and the next stop() reports it
// if that takes too long. One row delays the end of the process, the other the removal of the
// folder, so each message can be tied to its cause.
TEST(Stop, SaysWhetherFfmpegOrTheFolderKeptAnEarlierConversionFromEnding)
{
    const struct {
        const char* name;
        QString first_ffmpeg;
        bool slow_removal;
        std::string message;
    } cases[] = {
        {"ffmpeg outlives its kill", TRANSCODER_UNWAITABLE_FFMPEG, false,
         "FFmpeg did not end within 2 seconds of being killed."},
        {"the folder takes long to remove", "ready_and_runs.sh", true,
         "The converted movie's temporary folder is still being removed."},
    };
    if (!unwaitable_ffmpeg_works())
        GTEST_SKIP() << "this system does not let a process be traced by its child (ptrace)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg first(c.first_ffmpeg);
        HLSTranscoder transcoder;
        transcoder.start(movie);
        const QString old_directory = transcoder.output_directory();

        std::promise<void> release;
        struct Pause {
            Pause(bool on, std::shared_future<void> released)
            {
                if (on)
                    HLSTranscoderTestAccess::set_removal_pause([released] { released.wait_for(60s); });
            }
            ~Pause() { HLSTranscoderTestAccess::set_removal_pause(nullptr); }
        } pause(c.slow_removal, release.get_future().share());

        // Created after the first start, so that the restart runs this well-behaved script and any
        // delay comes from the first conversion.
        FakeFfmpeg second("ready_and_runs.sh");
        transcoder.start(movie, Seconds(30.0));  // the first conversion ends in the background
        EXPECT_EQ(message_of([&] { transcoder.stop(); }), c.message);
        release.set_value();
        // Once that ending is over, a stop has nothing left to report.
        EXPECT_EQ(message_of([&] { transcoder.stop(); }), "(no failure)");
        EXPECT_FALSE(is_directory(old_directory));
    }
}

// The folder can be asked for from the time a start creates it until the next stop(). Calling
// stop() without a conversion, even twice, does nothing and does not fail.
TEST(Accessors, FailUntilAConversionIsRemembered)
{
    const std::string not_started = "Transcoder has not started";
    HLSTranscoder transcoder;
    EXPECT_EQ(message_of([&] { transcoder.output_directory(); }), not_started);
    transcoder.stop();
    transcoder.stop();
    EXPECT_EQ(message_of([&] { transcoder.output_directory(); }), not_started);

    {
        // The inner block removes this fake before the search below, which must find no ffmpeg at
        // all.
        FakeFfmpeg ffmpeg("lists_videotoolbox_and_fails.sh");
        transcoder.start(movie, Seconds(90.0));
        transcoder.stop();
        EXPECT_EQ(message_of([&] { transcoder.output_directory(); }), not_started);
    }

    if (QFileInfo::exists("/opt/homebrew/bin/ffmpeg") || QFileInfo::exists("/usr/local/bin/ffmpeg"))
        GTEST_SKIP() << "an ffmpeg outside PATH would still be found";
    QTemporaryDir empty;
    testing::PathOverride path(empty.path());
    try {
        transcoder.start(movie, Seconds(30.0));
        ADD_FAILURE() << "start succeeded";
    } catch (const TranscodeError& error) {
        EXPECT_STREQ(error.what(), "FFmpeg is not installed. Run Setup Reelhome.command first.");
    }
    // ffmpeg is looked for before a folder is created, so this failure leaves nothing to remember,
    // unlike a listing that times out.
    EXPECT_EQ(message_of([&] { transcoder.output_directory(); }), not_started);
}

// start() waits without blocking stop() on another thread. Its own limit is 30 s and the test
// allows 5 s, so a return in time comes from the stop; the message confirms it by not being the
// one for a time-out.
TEST(Concurrency, StopFromAnotherThreadEndsAWaitingStart)
{
    FakeFfmpeg ffmpeg("never_ready.sh");
    HLSTranscoder transcoder;
    auto waiting = std::async(std::launch::async, [&] {
        return message_of([&] { transcoder.start(movie, Seconds(0.0), seconds_to_duration(30.0)); });
    });
    // Once the process id is known, ffmpeg has been launched and start() is in its wait, which is
    // where the stop should reach it.
    const pid_t pid = ffmpeg.wait_for_pid(5s);
    ASSERT_GT(pid, 0);
    transcoder.stop();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "Transcoder has not started");
    EXPECT_TRUE(testing::process_gone(pid));
}

// Which start wins is left open, and so are their messages. What counts is that after the stop no
// launched process survives, including one replaced by the other start. Ids are kept from round to
// round, so earlier ones are checked again.
TEST(Concurrency, OverlappingStartsLeaveNoFfmpegBehind)
{
    FakeFfmpeg ffmpeg("never_ready.sh");
    for (int round = 0; round < 3; ++round) {
        HLSTranscoder transcoder;
        auto first = std::async(std::launch::async, [&] {
            return message_of([&] { transcoder.start(movie, Seconds(0.0), seconds_to_duration(0.6)); });
        });
        auto second = std::async(std::launch::async, [&] {
            return message_of([&] { transcoder.start(movie, Seconds(0.0), seconds_to_duration(0.6)); });
        });
        first.get();
        second.get();
        transcoder.stop();
        std::this_thread::sleep_for(300ms);  // give a stray child time to report itself
        for (pid_t pid : ffmpeg.reported_pids())
            EXPECT_TRUE(testing::process_gone(pid)) << "round " << round << ": pid " << pid;
    }
}

// The zero limit makes start() fail while its ffmpeg goes on running. Leaving the block then
// destroys the transcoder without a stop(), and the destructor has to end the process and remove
// the folder. The id and the folder are copied out beforehand to be checked afterwards.
TEST(Lifetime, DestroyingTheTranscoderEndsItsConversion)
{
    FakeFfmpeg ffmpeg("never_ready.sh");
    QString directory;
    pid_t pid = -1;
    {
        HLSTranscoder transcoder;
        EXPECT_ANY_THROW(transcoder.start(movie, Seconds(0.0), seconds_to_duration(0.0)));
        directory = transcoder.output_directory();
        pid = ffmpeg.wait_for_pid(5s);
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing::process_gone(pid));
    EXPECT_FALSE(is_directory(directory));
}

// A killed child that cannot be reaped must not block its parent for good. Both places that wait
// for one are tried: run_process after its time limit, and the transcoder's destructor.
TEST(Lifetime, AChildThatCannotBeWaitedForHoldsNothingUp)
{
    if (!unwaitable_ffmpeg_works())
        GTEST_SKIP() << "this system does not let a process be traced by its child (ptrace)";
    QTemporaryDir output;
    const std::string playlist = QFile::encodeName(QDir(output.path()).filePath("index.m3u8")).toStdString();
    const struct {
        const char* name;
        std::function<void(const QString& ffmpeg)> run;
    } cases[] = {
        {"a run past its limit",
         [playlist](const QString& ffmpeg) {
             // The lambda holds the playlist by value because the detached thread may outlive this
             // test.
             EXPECT_THROW(run_process({QFile::encodeName(ffmpeg).toStdString(), "-i", "x", playlist}, 500ms),
                          ProcessTimeout);
         }},
        {"the end of the transcoder",
         [](const QString&) {
             // The destructor runs at the end of this lambda, so its waiting counts towards the
             // time measured below.
             HLSTranscoder transcoder;
             transcoder.start(movie);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFfmpeg ffmpeg(TRANSCODER_UNWAITABLE_FFMPEG);
        std::promise<void> done;
        // Taken before the promise is moved into the thread, after which this function can no
        // longer reach it.
        std::future<void> finished = done.get_future();
        // On its own, so a wait that hangs fails the test instead of holding
        // it; the fake kills the stand-in's tracer when it leaves, which
        // frees such a wait.
        std::thread([run = c.run, program = ffmpeg.program(), done = std::move(done)]() mutable {
            run(program);
            done.set_value();
        }).detach();
        // SIGTERM, 3 s, SIGKILL, 2 s at the most, and a generous margin.
        EXPECT_EQ(finished.wait_for(20s), std::future_status::ready) << "waited for a child nobody can wait for";
    }
}

}  // namespace
}  // namespace reelhome
