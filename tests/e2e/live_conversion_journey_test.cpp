/*
 * Plays an MKV through live HLS conversion and checks what the TV is told to load, what a jump
 * restarts and what Stop ends. The fixture brings the shared window back to a live cast of
 * journey.mkv before a test, but leaves a matching cast running, so state flows from one test to
 * the next and message counts are compared as differences. Two of the jump tests put CountedTools
 * at the front of PATH, cast a fresh copy of the movie, and count the ffmpeg and ffprobe calls
 * that the window causes.
 */
#include "app/main_window_test_access.h"
#include "media/locate_binary.h"
#include "shared_window.h"
#include "support/journey_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

const QString live_status = QStringLiteral("Playing \u2014 Live conversion");

// ffmpeg and ffprobe found first in PATH, each noting its arguments in a log
// before it runs the real program. While `slow_probe` exists, ffprobe first
// sleeps for a second and a half.
class CountedTools {
public:
    // PATH is changed as the last step. Until then locate_binary finds the real programs, and a
    // throw leaves the environment as it was, which matters because the destructor does not run
    // for a half-built object.
    explicit CountedTools(const QString& directory)
        : _directory(directory),
          _log(QDir(directory).filePath(QStringLiteral("calls.log"))),
          _saved_path(qgetenv("PATH"))
    {
        for (const QString& name : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
            const std::optional<QString> real = locate_binary(name);
            if (!real)
                throw std::runtime_error("needs " + name.toStdString());
            const QString path = QDir(directory).filePath(name);
            QFile script(path);
            if (!script.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write " + path.toStdString());
            // "$*" joins the arguments with spaces into one log line, which calls() can search.
            // The real program's path is written out because looking up the bare name would find
            // this script again. exec replaces the shell under the same process id, so signals and
            // the exit status belong to the real program.
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "printf '%1 %s\\n' \"$*\" >> '%2'\n"
                                        "[ '%1' = ffprobe ] && [ -e '%3' ] && sleep 1.5\n"
                                        "exec '%4' \"$@\"\n")
                             .arg(name, _log, slow_probe(), *real)
                             .toUtf8());
            // Closing writes out the buffered text; the execute permission then lets a PATH search
            // pick the script.
            script.close();
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", directory.toUtf8() + ':' + _saved_path);
    }
    // Later tests share this process and its environment, so they must find the real tools again.
    ~CountedTools() { qputenv("PATH", _saved_path); }

    QString slow_probe() const { return QDir(_directory).filePath(QStringLiteral("slow_probe")); }

    // The logged calls whose line holds every one of `words`.
    int calls(const QStringList& words) const
    {
        // No log file means that no tool has run yet, so the count is 0. Words match as
        // substrings: "ffprobe" and "format=" both match a line like "ffprobe -show_entries
        // format=duration x.mkv".
        QFile file(_log);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // The log ends in a newline, so split yields an empty last item. Without this check an
            // empty word list would count it as a call.
            if (!line.isEmpty() &&
                std::all_of(words.begin(), words.end(), [&](const QString& word) { return line.contains(word); }))
                ++count;
        }
        return count;
    }

private:
    QString _directory;
    QString _log;
    QByteArray _saved_path;
};

// A copy of journey.mkv and its subtitles that nothing has probed yet.
QString fresh_movie(SharedJourney& journey, const QString& folder, const QString& name)
{
    const QString movie = QDir(folder).filePath(name + QStringLiteral(".mkv"));
    // QFile::copy refuses to overwrite, so leftovers of the same name go first; removing a missing
    // file merely returns false. The subtitles take the movie's base name, as in twice.mkv and
    // twice.srt.
    QFile::remove(movie);
    QFile::remove(QDir(folder).filePath(name + QStringLiteral(".srt")));
    if (!QFile::copy(journey.movie(QStringLiteral("journey.mkv")), movie) ||
        !QFile::copy(journey.movie(QStringLiteral("journey.srt")),
                     QDir(folder).filePath(name + QStringLiteral(".srt"))))
        throw std::runtime_error("cannot copy the journey movie");
    return movie;
}

class LiveConversionJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        // After Stop the status differs, and after a test with its own movie the label does; both
        // lead to a new cast. A finished jump changes neither text, so the next test goes on with
        // the jumped stream.
        if (test_access(window).status_label()->text() != live_status ||
            test_access(window).movie_label()->text() != QStringLiteral("journey.mkv")) {
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
            // cast that did not start.
            ASSERT_EQ(journey.cast(journey.movie(QStringLiteral("journey.mkv"))), live_status);
        }
    }

    // Includes the LOADs of earlier casts, so callers compare sizes or take the last one.
    std::vector<QJsonObject> loads() const { return received(tv, QStringLiteral("media"), QStringLiteral("LOAD")); }

    SharedJourney& journey = SharedJourney::get();
    MainWindow& window = journey.window();
    SimLog tv = journey.log_of_entry(0);
};

TEST_F(LiveConversionJourney, LoadsTheHlsPlaylistThatTheTvThenFetches)
{
    EXPECT_TRUE((window.core().state().mode == CastMode::live));
    // True for a cast that no jump has moved. SetUp would keep a jumped one, so this test has to
    // stay ahead of the jump test below.
    EXPECT_EQ(test_access(window.core()).request()->start_at, Seconds(0));

    const std::optional<ReceivedLoad> load = last_load(tv);
    ASSERT_TRUE(load);
    const QJsonObject media = load->payload.value(QStringLiteral("media")).toObject();
    const QString playlist_url = load->content_id();
    EXPECT_TRUE(playlist_url.endsWith(QStringLiteral("/hls/index.m3u8"))) << playlist_url.toStdString();
    EXPECT_EQ(media.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/vnd.apple.mpegurl"));
    EXPECT_EQ(media.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("journey.mkv"));

    // Every cast's playlist has the same URL: only what follows this LOAD
    // in the TV's log was fetched for it.
    const auto playlist = tv.wait_for(SimLog::fetch(QStringLiteral("playlist"), playlist_url), 10s, load->index);
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->value(QStringLiteral("status")).toInt(), 200);
    EXPECT_TRUE(playlist->value(QStringLiteral("cors")).toBool());
    const auto segment = tv.wait_for(SimLog::fetch(QStringLiteral("segment")), 10s, load->index);
    ASSERT_TRUE(segment);
    // Dropping the ten characters of "index.m3u8" leaves the URL of the folder, ending in "/hls/",
    // under which the segment must lie.
    const QString folder_url = playlist_url.left(playlist_url.size() - QStringLiteral("index.m3u8").size());
    EXPECT_TRUE(segment->value(QStringLiteral("url")).toString().startsWith(folder_url))
        << segment->value(QStringLiteral("url")).toString().toStdString();
    EXPECT_GT(segment->value(QStringLiteral("bytes")).toInt(), 0);
    EXPECT_TRUE(segment->value(QStringLiteral("cors")).toBool());
}

TEST_F(LiveConversionJourney, AJumpRestartsTheConversionAtTheTargetWithShiftedCuesAndOffsetTime)
{
    const std::size_t loads_before = loads().size();
    const QString first_subtitles = first_track_url(loads().back());
    ASSERT_FALSE(first_subtitles.isEmpty());

    test_access(window).forward_button()->click();
    // Read straight after click(), with no events pumped: the message has to be set within the
    // click, and later it would give way to the live status.
    const QString restarting = test_access(window).status_label()->text();
    ASSERT_TRUE(restarting.startsWith(QStringLiteral("Restarting stream at ")) &&
                restarting.endsWith(QStringLiteral("\u2026")))
        << restarting.toStdString();
    EXPECT_FALSE(test_access(window).play_button()->isEnabled());
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());

    ASSERT_TRUE(wait_until([&] { return test_access(window).status_label()->text() == live_status; }, 60s))
        << test_access(window).status_label()->text().toStdString();
    ASSERT_EQ(loads().size(), loads_before + 1);
    // The target depends on how far the movie had played at the click, so it is checked against a
    // range: 30 passes, 50 does not.
    const double offset = test_access(window.core()).request()->start_at.count();
    EXPECT_GE(offset, 30.0);
    EXPECT_LT(offset, 50.0);
    // "Restarting stream at " has 21 characters and the ellipsis is one more. A text of 26
    // characters therefore holds a time of 4, such as 0:34.
    const QString target_label = restarting.mid(21, restarting.size() - 22);
    // The cast cuts the fraction off, so an offset of 34.7 must be shown as 34 seconds.
    EXPECT_EQ(seconds_of_label(target_label), static_cast<int>(offset)) << target_label.toStdString();
    EXPECT_TRUE((window.core().state().mode == CastMode::live));
    // The first conversion is gone; the new one may have finished already,
    // the movie being small.
    EXPECT_LE(descendant_processes(QStringLiteral("ffmpeg")).size(), 1u);

    // The new subtitle file is shifted by the restart's start; the first
    // cast's file is still served as it was.
    const QString shifted = first_track_url(loads().back());
    ASSERT_NE(shifted, first_subtitles);
    // The picture is copied, so the stream begins on a keyframe (one every
    // 2 s) before the target, and the cues move by that much. With B-frames
    // ffmpeg's seek backs off 3/23 s first, so just past a keyframe it is
    // the one before.
    const double start = test_access(window.core()).stream_start().count();
    // For a target of 34.5 the start may be at most 34.5 and must be above 34.5 - 2 - 0.13 =
    // 32.37.
    EXPECT_LE(start, offset);
    EXPECT_GT(start, offset - 2.0 - 3.0 / 23.0);
    const std::optional<double> forty = cue_start(http_get(shifted), QStringLiteral("Forty"));
    ASSERT_TRUE(forty);
    // WebVTT times have three decimals. With a start of 33.913 the cue stands at 6.087 and the sum
    // is 40.000; 1.5 ms leaves room for rounding.
    EXPECT_NEAR(*forty + start, 40.0, 0.0015);
    EXPECT_EQ(cue_start(http_get(first_subtitles), QStringLiteral("Forty")), 40.0);

    // The TV plays the new stream from its own 0; the window adds the offset.
    ASSERT_TRUE(wait_until(
        [&] {
            // Without the offset the label would count up from 0 and stay far below start during
            // the wait. The label may hold no readable time, hence the test of shown first.
            const auto shown = seconds_of_label(test_access(window).current_label()->text());
            return shown && *shown >= static_cast<int>(start) && test_access(window).play_button()->isEnabled();
        },
        5s))
        << test_access(window).current_label()->text().toStdString();
    // The slider counts thousandths of the 60 s movie: a start of 32 s gives 533, and one step
    // less is accepted.
    EXPECT_GE(test_access(window).progress()->value(), static_cast<int>(1000 * start / 60.0) - 1);
}

TEST_F(LiveConversionJourney, AJumpNeitherListsEncodersNorProbesTheUnchangedMovieAgain)
{
    const QString folder = journey.scratch_directory(QStringLiteral("counted-jump"));
    // In place before the cast, so that the cast's own probe and encoder listing are logged. They
    // give the baseline of one each that the jump must not raise.
    CountedTools tools(folder);
    const QString movie = fresh_movie(journey, folder, QStringLiteral("counted"));
    ASSERT_EQ(journey.cast(movie), live_status);
    const QStringList probes{QStringLiteral("ffprobe"), QStringLiteral("counted.mkv"), QStringLiteral("format=")};
    const QStringList listings{QStringLiteral("ffmpeg"), QStringLiteral("-encoders")};
    // The playlist name singles out the HLS conversions among the ffmpeg runs.
    const QStringList conversions{QStringLiteral("ffmpeg"), QStringLiteral("counted.mkv"),
                                  QStringLiteral("index.m3u8")};
    ASSERT_EQ(tools.calls(probes), 1);
    ASSERT_EQ(tools.calls(listings), 1);
    ASSERT_EQ(tools.calls(conversions), 1);

    const std::size_t loads_before = loads().size();
    test_access(window).forward_button()->click();
    ASSERT_TRUE(wait_until([&] { return test_access(window).status_label()->text() == live_status; }, 60s))
        << test_access(window).status_label()->text().toStdString();
    EXPECT_EQ(loads().size(), loads_before + 1);
    EXPECT_EQ(tools.calls(conversions), 2);
    EXPECT_EQ(tools.calls(probes), 1);
    EXPECT_EQ(tools.calls(listings), 1);
}

TEST_F(LiveConversionJourney, OfTwoQuickJumpsOnlyTheLastStartsAConversionAndLoads)
{
    const QString folder = journey.scratch_directory(QStringLiteral("counted-jumps"));
    CountedTools tools(folder);
    ASSERT_EQ(journey.cast(fresh_movie(journey, folder, QStringLiteral("twice"))), live_status);
    const std::size_t loads_before = loads().size();

    // No events are pumped between the two calls, so the second jump arrives before anything the
    // first has queued on this thread can run.
    test_access(window).seek_to(Seconds(20));
    test_access(window).seek_to(Seconds(40));
    ASSERT_TRUE(wait_until([&] { return test_access(window).status_label()->text() == live_status; }, 60s))
        << test_access(window).status_label()->text().toStdString();
    pump_events(1s);  // room for a stray LOAD of the first jump
    EXPECT_EQ(loads().size(), loads_before + 1);
    EXPECT_EQ(test_access(window.core()).request()->start_at, Seconds(40));
    const QStringList conversions{QStringLiteral("ffmpeg"), QStringLiteral("twice.mkv"), QStringLiteral("index.m3u8")};
    // The cast's and the last jump's.
    EXPECT_EQ(tools.calls(conversions), 2);
    // The log joins arguments with a space, so an option and its value can be searched as one
    // text. The dropped jump's target must not have reached ffmpeg.
    EXPECT_EQ(tools.calls({QStringLiteral("ffmpeg"), QStringLiteral("-ss 20.000")}), 0);
    EXPECT_TRUE(journey.boxes().empty());
}

TEST_F(LiveConversionJourney, StopStopsTheTvAndTheConversion)
{
    // A movie whose conversion is still running when "Stop" comes.
    ASSERT_EQ(journey.cast(journey.movie(QStringLiteral("slow.mkv"))), live_status);
    // Had ffmpeg finished already, the wait for its end below would prove nothing.
    ASSERT_FALSE(descendant_processes(QStringLiteral("ffmpeg")).empty());
    // Stops from earlier tests are in the same log, so one more than this number is needed.
    const std::size_t stops = received(tv, QStringLiteral("media"), QStringLiteral("STOP")).size();
    const QString temp = qEnvironmentVariable("TMPDIR");
    // Exactly one HLS folder: those of earlier casts must be gone, and the one whose removal is
    // awaited below belongs to this cast.
    ASSERT_EQ(reelhome_entries(temp).filter(QStringLiteral("reelhome-hls-")).size(), 1);

    test_access(window).stop_button()->click();
    // The window says so at once; ffmpeg's end is waited for off the GUI
    // thread, within its graces.
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Stopped"));
    EXPECT_TRUE(wait_until([&] { return descendant_processes(QStringLiteral("ffmpeg")).empty(); }, 10s));
    EXPECT_TRUE(
        wait_until([&] { return reelhome_entries(temp).filter(QStringLiteral("reelhome-hls-")).isEmpty(); }, 10s));
    EXPECT_FALSE(test_access(window).stop_button()->isEnabled());
    EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Play"));
    // The window already reads "Stopped" while the message is still on its way to the TV, so its
    // arrival is waited for.
    EXPECT_TRUE(
        wait_until([&] { return received(tv, QStringLiteral("media"), QStringLiteral("STOP")).size() > stops; }, 5s));
}

}  // namespace
}  // namespace reelhome::testing
