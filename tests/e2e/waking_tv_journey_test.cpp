// A TV waking from standby answers its receiver messages seconds late, and a
// TV may never take a movie up: what the person asked for last must happen,
// on the TV that plays it, and nothing may go on after Stop or a failure.
#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "shared_window.h"
#include "support/journey_support.h"
#include "support/simulated_tv.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

// These texts must equal the entries of the window's TV list character for character, because
// choose() and uuid_of() find a TV by exact match.
const QString living_room = QStringLiteral("Living Room \u2014 Chromecast Ultra");
const QString bedroom = QStringLiteral("bedroom \u2014 Google Cast");

// One window serves the whole suite, so each test begins with the living room TV chosen and leaves
// behind a stopped cast and two TVs without delay. The TVs' logs are only ever compared as counts
// from before and after a step, never as totals.
class WakingTvJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _suite = new SuiteWindow(QStringLiteral("waking-tv-tmp"), 8); }

    static void TearDownTestSuite()
    {
        delete _suite;
        _suite = nullptr;
    }

    void SetUp() override
    {
        // From here the boxes of this window are the ones caught; TearDown hands the watch back to
        // the shared window.
        journey.watch_boxes_of(&window);
        choose(living_room);
    }

    void TearDown() override
    {
        // Nothing of this window's may go on playing for the journeys after.
        test_access(window).stop_button()->click();
        // Both TVs are reset whichever test ran, since a delay left behind would slow the casts of
        // later tests.
        for (const QString& tv : {living_room, bedroom})
            tell(tv, {Fault::wake_delay, 0s});
        // Gives the window time to handle what the Stop above set off before the watch moves away
        // from it.
        pump_events(500ms);
        journey.watch_shared_window();
    }

    void choose(const QString& entry)
    {
        // findText gives -1 for an entry that is not listed, and setting that index would clear
        // the choice instead of failing.
        const int index = test_access(window).device_combo()->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        test_access(window).device_combo()->setCurrentIndex(index);
    }

    QString uuid_of(const QString& entry) const
    {
        // Counts on the rows of the list and the devices of the state standing in the same order.
        return window.core().state().devices.at(test_access(window).device_combo()->findText(entry)).uuid;
    }
    SimulatedTv tv(const QString& entry) const { return SimulatedTv::from_test_network(uuid_of(entry)); }
    std::size_t count(const QString& entry, const SimLog::Predicate& predicate) const
    {
        return tv(entry).log().events_matching(predicate).size();
    }
    std::size_t received(const QString& entry, const QString& name_space, const QString& type) const
    {
        return count(entry, SimLog::message(name_space, type));
    }
    std::size_t loads(const QString& entry) const
    {
        return received(entry, QStringLiteral("media"), QStringLiteral("LOAD"));
    }
    // Changes the TV and waits until it has read the line.
    void tell(const QString& entry, const FaultChange& change) const
    {
        // Counted before the change is sent, so that even an instant answer raises the number
        // above it.
        const std::size_t lines = count(entry, SimLog::event(QStringLiteral("control")));
        tv(entry).change(change);
        EXPECT_TRUE(wait_until([&] { return count(entry, SimLog::event(QStringLiteral("control"))) > lines; }, 5s));
    }
    QString status() const { return test_access(window).status_label()->text(); }

    // Casts and returns once the TV has been asked to open its media app,
    // which it answers only after the wake delay.
    void cast_until_launch(const QString& movie)
    {
        // An earlier test may have launched the app on this TV already, so only a LAUNCH beyond
        // this count belongs to the click below.
        const std::size_t launches = received(living_room, QStringLiteral("receiver"), QStringLiteral("LAUNCH"));
        test_access(window).set_movie(journey.movie(movie));
        test_access(window).cast_button()->click();
        ASSERT_TRUE(wait_until(
            [&] { return received(living_room, QStringLiteral("receiver"), QStringLiteral("LAUNCH")) > launches; },
            30s));
        // The TV has the LAUNCH but holds its answer back, so the window must still be preparing
        // and must already offer Stop.
        ASSERT_EQ(status(), QStringLiteral("Preparing the movie\u2026"));
        ASSERT_TRUE(test_access(window).stop_button()->isEnabled());
    }

    static inline SuiteWindow* _suite = nullptr;
    SharedJourney& journey = SharedJourney::get();
    // Bound when the fixture is built, which GoogleTest does after SetUpTestSuite, so _suite
    // already points to the window.
    MainWindow& window = _suite->window();
};

TEST_F(WakingTvJourney, StopWhileTheTvWakesMeansNoLoadReachesIt)
{
    // The 3 s delay leaves room to press Stop between the LAUNCH and its answer.
    tell(living_room, {Fault::wake_delay, 3s});
    const std::size_t loads_before = loads(living_room);
    cast_until_launch(QStringLiteral("journey.mp4"));

    test_access(window).stop_button()->click();
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    // Much longer than the 3 s delay, so the late answer arrives within the wait and would bring
    // its LOAD with it.
    pump_events(10s);
    EXPECT_EQ(loads(living_room), loads_before) << "the TV received a LOAD after Stop";
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(journey.boxes().empty());
}

TEST_F(WakingTvJourney, AfterStopTheNextCastPlaysOnTheChosenTvAndPauseReachesIt)
{
    tell(living_room, {Fault::wake_delay, 3s});
    // Both counts of the slow TV are taken before its cast; they must be unchanged at the end,
    // after the other TV has played and paused.
    const std::size_t slow_loads = loads(living_room);
    const std::size_t slow_pauses = received(living_room, QStringLiteral("media"), QStringLiteral("PAUSE"));
    cast_until_launch(QStringLiteral("journey.mkv"));
    test_access(window).stop_button()->click();

    choose(bedroom);
    const std::size_t chosen_loads = loads(bedroom);
    EXPECT_EQ(cast_in(window, journey.movie(QStringLiteral("journey.mkv"))),
              QStringLiteral("Playing \u2014 Live conversion"));
    // Exactly one more: the stopped cast must neither be repeated here nor add a second LOAD.
    EXPECT_EQ(loads(bedroom), chosen_loads + 1);
    const std::size_t pauses = received(bedroom, QStringLiteral("media"), QStringLiteral("PAUSE"));
    test_access(window).play_button()->click();
    EXPECT_TRUE(
        wait_until([&] { return received(bedroom, QStringLiteral("media"), QStringLiteral("PAUSE")) > pauses; }, 5s));
    // The slow TV's answer is due in this time, while the other TV holds the cast, and must change
    // neither the status nor the TV.
    pump_events(8s);
    EXPECT_EQ(loads(living_room), slow_loads) << "the slow TV took the cast";
    EXPECT_EQ(received(living_room, QStringLiteral("media"), QStringLiteral("PAUSE")), slow_pauses);
    EXPECT_EQ(status(), QStringLiteral("Playing \u2014 Live conversion"));
    EXPECT_TRUE(journey.boxes().empty());
}

TEST_F(WakingTvJourney, ALiveCastThatFailsLeavesNoConversionRunning)
{
    tell(living_room, {Fault::ignore_load, true});
    const QString outcome = cast_in(window, journey.movie(QStringLiteral("journey.mkv")));
    // Taken back before the checks, because an ASSERT that fails would leave the test early and
    // TearDown resets only the wake delay.
    tell(living_room, {Fault::ignore_load, false});
    EXPECT_EQ(outcome, QStringLiteral("Could not start casting"));
    ASSERT_EQ(journey.boxes().size(), 1u);
    EXPECT_TRUE(journey.boxes().front().text.startsWith(QStringLiteral("The TV did not start the movie.")));
    EXPECT_FALSE(test_access(window).stop_button()->isEnabled());
    // Ended before the box was shown; a little later nothing has come back.
    EXPECT_TRUE(descendant_processes(QStringLiteral("ffmpeg")).empty());
    // A conversion started again after the failure would show up as a new ffmpeg process within
    // these seconds.
    pump_events(8s);
    EXPECT_TRUE(descendant_processes(QStringLiteral("ffmpeg")).empty());
}

TEST_F(WakingTvJourney, AJumpAfterOtherChoicesMovesTheFilmThatPlaysOnItsTv)
{
    ASSERT_EQ(cast_in(window, journey.movie(QStringLiteral("journey.mkv"))),
              QStringLiteral("Playing \u2014 Live conversion"));
    // Taken after the first cast has begun, so the next LOAD on this TV can only come from the
    // jump.
    const std::size_t loads_before = loads(living_room);
    const std::size_t other_loads = loads(bedroom);

    // Another movie and another TV chosen, nothing cast.
    test_access(window).set_movie(journey.movie(QStringLiteral("journey.mp4")));
    choose(bedroom);
    test_access(window).forward_button()->click();
    // The LOAD is awaited before the status, which may still read as playing from before the jump
    // and would end the wait too early.
    ASSERT_TRUE(wait_until([&] { return loads(living_room) > loads_before; }, 60s));
    ASSERT_TRUE(wait_until([&] { return status() == QStringLiteral("Playing \u2014 Live conversion"); }, 60s))
        << status().toStdString();
    EXPECT_EQ(loads(bedroom), other_loads);
    const QJsonObject load =
        tv(living_room).log().events_matching(SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"))).back();
    // The address of a playlist shows that the jump loaded the converted .mkv again and not the
    // .mp4 chosen since.
    EXPECT_TRUE(load.value(QStringLiteral("payload"))
                    .toObject()
                    .value(QStringLiteral("media"))
                    .toObject()
                    .value(QStringLiteral("contentId"))
                    .toString()
                    .endsWith(QStringLiteral("/hls/index.m3u8")));
    ASSERT_TRUE(test_access(window.core()).request());
    EXPECT_EQ(test_access(window.core()).request()->movie, journey.movie(QStringLiteral("journey.mkv")));
    // Only a lower bound, as the exact start depends on how far the film had played when the
    // button was pressed.
    EXPECT_GE(test_access(window.core()).request()->start_at, Seconds(30));
    EXPECT_TRUE(journey.boxes().empty());
}

}  // namespace
}  // namespace reelhome::testing
