/*
 * Casts from one suite window to a simulated TV, makes that TV misbehave through control lines,
 * and checks what the window shows and what the TV's log recorded. A fault is switched on, the
 * test waits until the simulator has logged the control line, and only then relies on it. The log
 * is kept across casts, so tests take a count first and compare later counts with it. Tests switch
 * off the lasting faults they set, because the next test uses the same window and TV.
 */
#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "server/local_media_server.h"
#include "shared_window.h"
#include "support/journey_support.h"
#include "support/simulated_tv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

// The status of a cast that the TV plays without conversion.
const QString playing = QStringLiteral("Playing \u2014 Direct play");

// TVs that misbehave as real ones do, switched through the simulators'
// control files. One window for the suite, casting to "Living Room" so the
// shared window's TV is left alone; its wait for a load is short, so an
// unanswered one ends quickly.
class TvFaultJourney : public ::testing::Test {
protected:
    // Runs once before the first test, and the fixture's window reference depends on it. The TV is
    // chosen by its text, so its place in the list does not matter. The 3 is the wait for a load
    // in seconds.
    static void SetUpTestSuite()
    {
        _suite = new SuiteWindow(QStringLiteral("tv-faults-tmp"), 3);
        test_access(_suite->window())
            .device_combo()
            ->setCurrentIndex(test_access(_suite->window())
                                  .device_combo()
                                  ->findText(QStringLiteral("Living Room \u2014 Chromecast Ultra")));
    }

    // Destroying the suite window closes it and then puts TMPDIR back.
    static void TearDownTestSuite()
    {
        delete _suite;
        _suite = nullptr;
    }

    void SetUp() override
    {
        // findText gives -1 for a TV that was not found, and this check then fails each test
        // before its body runs.
        ASSERT_EQ(test_access(window).device_combo()->currentText(),
                  QStringLiteral("Living Room \u2014 Chromecast Ultra"));
        journey.watch_boxes_of(&window);
    }

    void TearDown() override { journey.watch_shared_window(); }

    // Relies on the combo box and the core's device list having the same order, and on an entry
    // being selected.
    QString uuid() const
    {
        return window.core().state().devices.at(test_access(window).device_combo()->currentIndex()).uuid;
    }
    SimulatedTv tv() const { return SimulatedTv::from_test_network(uuid()); }
    // Fetches the log anew on each call, so it can be polled inside a wait.
    std::size_t count(const SimLog::Predicate& predicate) const { return tv().log().events_matching(predicate).size(); }
    // Counts the LOAD requests sent to the TV, including those it ignores or refuses.
    std::size_t loads() const { return count(SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"))); }

    // The simulator has read every line given to it so far.
    void wait_for_control(std::size_t lines)
    {
        // The number is a total over the whole log, not the lines just sent. With 4 logged before,
        // a test that sends one more waits for 5.
        ASSERT_TRUE(wait_until([&] { return count(SimLog::event(QStringLiteral("control"))) >= lines; }, 5s));
    }

    QString cast_movie(const QString& name = QStringLiteral("journey.mp4"))
    {
        return cast_in(window, journey.movie(name));
    }

    static inline SuiteWindow* _suite = nullptr;
    SharedJourney& journey = SharedJourney::get();
    // Bound anew for each test from the suite's window, which must exist before the fixture is
    // constructed.
    MainWindow& window = _suite->window();
};

// Each case casts, lets the movie play, makes the TV end it in one way and checks that the
// resulting status stays. The next case's cast then shows that the window recovered from the
// previous ending.
TEST_F(TvFaultJourney, WhatTheTvReportsAfterTheStartIsShownAndTheNextCastPlaysAgain)
{
    struct Case {
        FaultChange change;
        QString status;
        // How long the movie plays before the fault, unless a case needs longer.
        std::chrono::milliseconds played = 1200ms;
    };
    // The order matters: the case after close_app checks the relaunch, and the dropped connection
    // comes last because the code after the loop counts the reconnect.
    const Case cases[] = {
        {{Fault::end, IdleReason::finished}, QStringLiteral("Finished")},
        // Earlier, an error is taken for a file the TV cannot decode, and
        // it is sent again converted.
        {{Fault::end, IdleReason::error}, QStringLiteral("The TV could not play the movie"), 6s},
        {{Fault::end, IdleReason::cancelled}, QStringLiteral("Stopped on the TV")},
        // Another sender's movie follows and plays: not ours to pause.
        {{Fault::end, IdleReason::interrupted}, QStringLiteral("Stopped on the TV")},
        {{Fault::close_app, {}}, QStringLiteral("Another app took over the TV")},
        {{Fault::drop, {}}, QStringLiteral("Lost the connection to Living Room")},
    };
    // Raised by one for each change, so each case waits for its own control line and not for an
    // earlier one.
    std::size_t lines = count(SimLog::event(QStringLiteral("control")));
    // Empty in the first round, so the comparison with close_app is false there.
    std::optional<Fault> previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::control_line(c.change).toStdString());
        // Both counts are taken before the cast, so that the differences cover this cast alone.
        const std::size_t loads_before = loads();
        const std::size_t launches_before = count(SimLog::event(QStringLiteral("launch")));
        ASSERT_EQ(cast_movie(), playing);
        EXPECT_EQ(loads(), loads_before + 1);
        // The media app that another app closed is started again.
        if (previous == Fault::close_app) {
            EXPECT_EQ(count(SimLog::event(QStringLiteral("launch"))), launches_before + 1);
        }
        pump_events(c.played);
        // Still playing at this point shows that the ending seen below comes from the fault and
        // not from the cast.
        ASSERT_EQ(test_access(window).status_label()->text(), playing);
        ASSERT_EQ(test_access(window).play_button()->text(), QStringLiteral("Pause"));

        tv().change(c.change);
        // Separates a simulator that has not read its control file from a window that does not
        // react: only the second can fail the next check.
        wait_for_control(++lines);
        EXPECT_TRUE(wait_until([&] { return test_access(window).status_label()->text() == c.status; }, 5s))
            << test_access(window).status_label()->text().toStdString();
        // The right status must also last. Reports that arrive during these two seconds may not
        // replace it.
        pump_events(2200ms);
        EXPECT_EQ(test_access(window).status_label()->text(), c.status);
        EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Play"));
        EXPECT_FALSE(test_access(window).is_playing());
        EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
        // Nothing of ours is left on the TV to resume: "Play" must not claim otherwise.
        test_access(window).play_button()->click();
        // Long enough for an answer from the TV to change the button or the status, if the click
        // had started anything.
        pump_events(1200ms);
        EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Play"));
        EXPECT_EQ(test_access(window).status_label()->text(), c.status);
        previous = c.change.fault;
    }
    // The connection dropped last: the next cast connects anew and plays.
    const auto opened = [](const QJsonObject& event) {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("connection") &&
               event.value(QStringLiteral("state")).toString() == QLatin1String("open");
    };
    // Taken after the drop, so exactly one newly opened connection is expected from the next cast.
    const std::size_t connections = count(opened);
    EXPECT_EQ(cast_movie(), playing);
    EXPECT_EQ(count(opened), connections + 1);
    EXPECT_TRUE(journey.boxes().empty());
}

// The sound in this file is AC-3, so the cast first goes out as direct play, is refused, and is
// sent again converted.
TEST_F(TvFaultJourney, AFileTheTvCannotPlayAsItIsIsSentConvertedAndTheWindowSaysSo)
{
    const std::size_t loads_before = loads();
    test_access(window).set_movie(journey.movie(QStringLiteral("surround.mp4")));
    // Clicks directly instead of using cast_movie, which returns only the final status and would
    // miss the one in between.
    test_access(window).cast_button()->click();
    const QString converting = QStringLiteral("The TV could not play this file as it is; converting it\u2026");
    // This wait has to come first, as the message is gone once the converted movie plays.
    EXPECT_TRUE(wait_until([&] { return test_access(window).status_label()->text() == converting; }, 30s))
        << test_access(window).status_label()->text().toStdString();
    ASSERT_TRUE(wait_until(
        [&] { return test_access(window).status_label()->text() == QStringLiteral("Playing \u2014 Live conversion"); },
        60s))
        << test_access(window).status_label()->text().toStdString();
    // One load for the file as it is and one for the conversion.
    EXPECT_EQ(loads(), loads_before + 2);
    // Collects each load event whose "ok" is false or absent. Earlier tests may have left some in
    // the log, so the last one is the one examined.
    const std::vector<QJsonObject> refused = tv().log().events_matching([](const QJsonObject& e) {
        return SimLog::event(QStringLiteral("load"))(e) && !e.value(QStringLiteral("ok")).toBool();
    });
    ASSERT_FALSE(refused.empty());
    EXPECT_TRUE(refused.back().value(QStringLiteral("reason")).toString().startsWith(QStringLiteral("cannot decode")));
    EXPECT_TRUE(journey.boxes().empty());
}

TEST_F(TvFaultJourney, ALoadTheTvNeverTakesUpFailsAndTheNextCastPlays)
{
    std::size_t lines = count(SimLog::event(QStringLiteral("control")));
    tv().set(Fault::ignore_load, true);
    // Without this wait the load could reach the TV before it has read the fault, and the cast
    // would succeed.
    wait_for_control(++lines);
    const std::size_t loads_before = loads();

    // The suite window gives up after its 3 s, well within the 60 s that cast_in waits for a final
    // status.
    EXPECT_EQ(cast_movie(), QStringLiteral("Could not start casting"));
    tv().set(Fault::ignore_load, false);
    wait_for_control(++lines);
    // The request went out once and was not repeated.
    EXPECT_EQ(loads(), loads_before + 1);
    ASSERT_EQ(journey.boxes().size(), 1u);
    // Asked of the running server, because the message has to name the port actually in use.
    const QString port = QString::number(test_access(window.core()).media_server()->port());
    EXPECT_EQ(journey.boxes().front().text,
              QStringLiteral("The TV did not start the movie. Check that it can reach this computer \u2014 a "
                             "firewall may be blocking the media server's port (%1).")
                  .arg(port));
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());

    EXPECT_EQ(cast_movie(), playing);
    EXPECT_EQ(loads(), loads_before + 2);

    // A TV that only reports the new movie as buffering has taken it.
    tv().set(Fault::stall_load, true);
    wait_for_control(++lines);
    EXPECT_EQ(cast_movie(), playing);
    tv().set(Fault::stall_load, false);
    wait_for_control(++lines);
    // Still the box from the ignored load: neither later cast added one.
    EXPECT_EQ(journey.boxes().size(), 1u);
}

TEST_F(TvFaultJourney, ALaunchTheTvNeverAnswersFailsOnceAndTheNextCastLaunchesAgain)
{
    // Gets the media app running, so that there is one to close.
    ASSERT_EQ(cast_movie(), playing);
    std::size_t lines = count(SimLog::event(QStringLiteral("control")));
    // The media app must be gone for a cast to need a launch.
    tv().close_app();
    tv().set(Fault::ignore_launch, true);
    // Two control lines were sent, one to close the app and one to ignore launches.
    lines += 2;
    wait_for_control(lines);
    // Only once the window has heard that the app is gone does a cast need a launch.
    ASSERT_TRUE(wait_until(
        [&] { return test_access(window).status_label()->text() == QStringLiteral("Another app took over the TV"); },
        5s))
        << test_access(window).status_label()->text().toStdString();
    // Counts the requests as messages, since a launch that the TV ignores still arrives as one.
    const std::size_t launch_requests = count(SimLog::message(QStringLiteral("receiver"), QStringLiteral("LAUNCH")));

    EXPECT_EQ(cast_movie(), QStringLiteral("Could not start casting"));
    ASSERT_EQ(journey.boxes().size(), 1u);
    EXPECT_EQ(
        journey.boxes().front().text,
        QStringLiteral("The TV did not open its media player. Try again; if it keeps happening, restart the TV."));
    // A single request, so the window does not repeat a launch that goes unanswered.
    EXPECT_EQ(count(SimLog::message(QStringLiteral("receiver"), QStringLiteral("LAUNCH"))), launch_requests + 1);

    tv().set(Fault::ignore_launch, false);
    wait_for_control(++lines);
    EXPECT_EQ(cast_movie(), playing);
    // The failed attempt and this one make two.
    EXPECT_EQ(count(SimLog::message(QStringLiteral("receiver"), QStringLiteral("LAUNCH"))), launch_requests + 2);
}

TEST_F(TvFaultJourney, AMovieThatCannotBeReadIsRefusedBeforeTheTvHearsOfIt)
{
    const QString folder = journey.scratch_directory(QStringLiteral("unreadable"));
    const QString empty = QDir(folder).filePath(QStringLiteral("empty.mp4"));
    // Only the name is used; no file is ever made there.
    const QString vanished = QDir(folder).filePath(QStringLiteral("vanished.mp4"));
    const QString directory = QDir(folder).filePath(QStringLiteral("folder.mp4"));
    {
        // Opening for writing creates the file, and leaving the block closes it with zero bytes.
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(directory));

    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {empty, "the file is empty"},
        {vanished, "the file no longer exists"},
        {directory, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The cases share one catcher, so the list is emptied for the check on exactly one box to
        // hold each time.
        journey.boxes().clear();
        // Also serves as the index of the first message that belongs to this case.
        const std::size_t messages = count(SimLog::event(QStringLiteral("message")));
        EXPECT_EQ(cast_in(window, c.path), QStringLiteral("Could not start casting"));
        ASSERT_EQ(journey.boxes().size(), 1u);
        EXPECT_EQ(journey.boxes().front().text,
                  QStringLiteral("Cannot cast \u201c%1\u201d: %2.").arg(c.path, QLatin1String(c.reason)));
        // Gives a message sent in spite of the refusal time to show up in the log.
        pump_events(200ms);
        // Heartbeats and the periodic status requests of the open connection
        // aside, the TV heard nothing.
        std::size_t heard = 0;
        const auto events = tv().log().events_matching(SimLog::event(QStringLiteral("message")));
        // With 40 messages before and 43 now, the entries 40 to 42 are looked at.
        for (std::size_t i = messages; i < events.size(); ++i) {
            const QString type =
                events[i].value(QStringLiteral("payload")).toObject().value(QStringLiteral("type")).toString();
            // Adds 1 for each type outside the three routine ones. A message without a type counts
            // as heard too.
            heard +=
                type != QLatin1String("PING") && type != QLatin1String("PONG") && type != QLatin1String("GET_STATUS");
        }
        EXPECT_EQ(heard, 0u);
    }
}

// Stops a cast while its conversion is still being prepared, with an earlier movie playing on the
// TV.
TEST_F(TvFaultJourney, StopDuringALiveConversionStartEndsThePreparationQuietly)
{
    ASSERT_EQ(cast_movie(), playing);
    const std::size_t loads_before = loads();
    // Other windows may have conversions of their own running, so the test looks for one process
    // more than this and later for a return to it.
    const std::size_t conversions = descendant_processes(QStringLiteral("ffmpeg")).size();
    test_access(window).set_movie(journey.movie(QStringLiteral("slow.mkv")));
    test_access(window).cast_button()->click();
    // Stop once ffmpeg runs and the first segment is still being made.
    ASSERT_TRUE(wait_until([&] { return descendant_processes(QStringLiteral("ffmpeg")).size() > conversions; }, 30s));
    // Makes sure that the stop lands in the preparation. Once playing, it would test an ordinary
    // stop instead.
    ASSERT_EQ(test_access(window).status_label()->text(), QStringLiteral("Preparing the movie\u2026"));
    test_access(window).stop_button()->click();

    // No events are pumped before these checks, so the click itself must set the status and free
    // the buttons.
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Stopped"));
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());
    // Time for the abandoned preparation to report late, open a box or send its load, none of
    // which may happen.
    pump_events(3s);
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Stopped"));
    EXPECT_TRUE(journey.boxes().empty());
    EXPECT_EQ(loads(), loads_before);
    // The process started for the stopped cast is gone as well.
    EXPECT_EQ(descendant_processes(QStringLiteral("ffmpeg")).size(), conversions);

    // The stop leaves nothing behind that blocks the next cast.
    EXPECT_EQ(cast_movie(), playing);
}

}  // namespace
}  // namespace reelhome::testing
