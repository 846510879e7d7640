// Keeping the computer awake while the TV plays, against stand-ins for
// logind and the desktop portal on private buses: the lock is taken once
// the movie plays and let go however playing ends.
#include "desktop/awake_keeper.h"
#include "desktop/dbus_sleep_blocker.h"
#include "fake_sleep_services.h"
#include "private_bus.h"
#include "support/core_rig.h"
#include "support/journey_support.h"
#include "support/rig_movies.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::FakeLogind;
using testing::FakePortal;
using testing::PrivateBus;
using testing::rig_movies;
using testing::wait_until;

// One way for playing to end. The function drives the rig to that end, while the name labels the
// case and also picks the movie to cast.
struct Ending {
    const char* name;
    std::function<void(CoreRig&)> end;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class PlayingEnds : public ::testing::TestWithParam<Ending> {};

// Runs once for each Ending: cast, wait for the lock, pause and resume, end the playing, then
// expect that same lock to be released and no other to have been taken.
TEST_P(PlayingEnds, TheLogindLockIsHeldWhileTheTvPlaysAndLetGo)
{
    // The buses are declared first and therefore destroyed last, so the fake, the rig and the
    // keeper go away while their daemons still run.
    PrivateBus system_bus;
    PrivateBus session_bus;
    FakeLogind logind(system_bus.connect(QStringLiteral("logind")));
    CoreRig rig({.load_wait = 5s});
    AwakeKeeper keeper(rig.core(),
                       std::make_unique<DBusSleepBlocker>(system_bus.connect(QStringLiteral("app-system")),
                                                          session_bus.connect(QStringLiteral("app-session"))));

    // Only the failure case casts the live movie. The std::string matters: comparing two const
    // char pointers would compare addresses, not text.
    ASSERT_TRUE(rig.cast(GetParam().name == std::string("a failure") ? rig_movies().live : rig_movies().direct));
    // The lock is asked for over D-Bus and appears some time after the cast has succeeded, so it
    // is awaited, not checked at once.
    ASSERT_TRUE(wait_until([&] { return !logind.locks().empty(); }));
    const FakeLogind::Lock& lock = logind.locks().front();
    // These are the arguments of logind's Inhibit in order: what, who, why and mode. "sleep:idle"
    // covers both suspending and idling, and "block" holds them off instead of merely delaying
    // them.
    EXPECT_EQ(lock.arguments, (QStringList{QStringLiteral("sleep:idle"), QStringLiteral("Reelhome"),
                                           QStringLiteral("Playing a movie on Den"), QStringLiteral("block")}));
    // Pausing for a moment keeps the same lock.
    rig.core().pause();
    rig.core().play();
    // Events run for a while so that a release caused by the pause would have reached the fake
    // before the check.
    testing::pump_events(300ms);
    EXPECT_FALSE(lock.released());

    GetParam().end(rig);
    EXPECT_TRUE(wait_until([&] { return lock.released(); }, 30s));
    // A count of one also rules out that the pause swapped the lock for a new one.
    EXPECT_EQ(logind.locks().size(), 1u);
    EXPECT_FALSE(keeper.holding());
}

INSTANTIATE_TEST_SUITE_P(Sleep, PlayingEnds,
                         ::testing::Values(Ending{"Stop", [](CoreRig& rig) { rig.core().stop(); }},
                                           Ending{"the end of the movie",
                                                  [](CoreRig& rig) {
                                                      // The TV reports that the movie ran out, and the
                                                      // phase has to reach ended before the test looks at
                                                      // the lock.
                                                      rig.tv().end(testing::IdleReason::finished);
                                                      EXPECT_TRUE(rig.reaches(PlayerPhase::ended, 10s));
                                                  }},
                                           // A restart at a new position keeps the lock until
                                           // the TV refuses the movie.
                                           Ending{"a failure",
                                                  [](CoreRig& rig) {
                                                      // The fault is set only now because the first cast
                                                      // had to load. The seek then restarts the movie, the
                                                      // TV ignores that load, and the phase turns to
                                                      // failed.
                                                      rig.tv().set(testing::Fault::ignore_load, true);
                                                      testing::pump_events(300ms);
                                                      rig.core().seek(Seconds(40));
                                                      EXPECT_TRUE(rig.reaches(PlayerPhase::failed, 60s));
                                                  }},
                                           Ending{"the close", [](CoreRig& rig) { rig.close_core(); }}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "the end of the movie" becomes the_end_of_the_movie. The cast to
                             // unsigned char is needed because isalnum is undefined for negative
                             // char values.
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(SleepPortal, WithoutLogindThePortalIsAskedAndItsRequestClosed)
{
    // Nobody owns logind's name on this bus, so a call to it fails at once and the blocker turns
    // to the portal on the session bus.
    PrivateBus system_bus;
    PrivateBus session_bus;
    FakePortal portal(session_bus.connect(QStringLiteral("portal")));
    DBusSleepBlocker blocker(system_bus.connect(QStringLiteral("app-system")),
                             session_bus.connect(QStringLiteral("app-session")));

    blocker.block(QStringLiteral("Playing a movie on Den"));
    ASSERT_TRUE(wait_until([&] { return !portal.calls().empty(); }));
    EXPECT_EQ(portal.calls().front().window, QString());
    // The portal's Inhibit flags are bits: 4 is suspend and 8 is idle, together the counterpart of
    // logind's "sleep:idle".
    EXPECT_EQ(portal.calls().front().flags, 4u | 8u);
    EXPECT_EQ(portal.calls().front().options.value(QStringLiteral("reason")).toString(),
              QStringLiteral("Playing a movie on Den"));
    // Leaves time for the portal's answer to arrive, so that unblock() deals with a request that
    // is already established. The next test covers the opposite order.
    testing::pump_events(200ms);
    blocker.unblock();
    EXPECT_TRUE(wait_until([&] { return portal.calls().front().closed; }));
}

TEST(SleepPortal, ARequestThatArrivesAfterItWasLetGoIsClosedAtOnce)
{
    PrivateBus session_bus;
    FakePortal portal(session_bus.connect(QStringLiteral("portal")));
    // No system bus at all, as in a sandbox.
    DBusSleepBlocker blocker(QDBusConnection(QStringLiteral("no system bus")),
                             session_bus.connect(QStringLiteral("app-session")));
    blocker.block(QStringLiteral("Playing a movie on Den"));
    // No events run between the two calls, so the request is let go before its answer can be
    // handled. The blocker has to remember that and close the request later, or it would outlive
    // the playing.
    blocker.unblock();
    // The size is tested first because back() must not be called on an empty list; it also shows
    // that a single request was made.
    EXPECT_TRUE(wait_until([&] { return portal.calls().size() == 1 && portal.calls().back().closed; }));
}

TEST(SleepLogind, ALockThatArrivesAfterItWasLetGoIsClosedAtOnce)
{
    PrivateBus system_bus;
    PrivateBus session_bus;
    FakeLogind logind(system_bus.connect(QStringLiteral("logind")));
    DBusSleepBlocker blocker(system_bus.connect(QStringLiteral("app-system")),
                             session_bus.connect(QStringLiteral("app-session")));
    blocker.block(QStringLiteral("Playing a movie on Den"));
    // The same early release with logind, whose lock is a file descriptor that holds for as long
    // as it is open. A descriptor that arrives late has to be closed, or the computer would stay
    // awake with nothing playing.
    blocker.unblock();
    ASSERT_TRUE(wait_until([&] { return !logind.locks().empty(); }));
    EXPECT_TRUE(wait_until([&] { return logind.locks().front().released(); }));
}

}  // namespace
}  // namespace reelhome
