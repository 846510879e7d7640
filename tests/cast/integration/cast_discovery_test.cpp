/*
 * Runs CastService against simulated devices on a test network, from the search through connecting
 * to letting go. A simulator has to be running before the search that should find it, and the
 * records returned by discover are what connect, status and release_all_but take. What the service
 * did to a device is read from that simulator's log, while the records and exceptions show what
 * the caller gets.
 */
#include "integration_support.h"

#include "cast/cast_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::dashed;
using testing::SimLog;
using testing::start_sim;

// Long enough for avahi to finish probing a name announced just before.
constexpr std::chrono::milliseconds discovery_time{2500};

TEST(CastDiscovery, FindsNothingWhenNoDeviceIsAnnounced)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    CastService service;
    EXPECT_TRUE(service.discover(std::chrono::milliseconds(1500)).empty());
    service.close();
}

TEST(CastDiscovery, ListsOneDeviceAsAnnounced)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    auto sim = start_sim({QStringLiteral("Living Room TV"), QStringLiteral("Chromecast Ultra"), {}, {}});
    CastService service;
    const std::vector<CastDevice> devices = service.discover(discovery_time);
    ASSERT_EQ(devices.size(), 1u);
    // The whole record is compared. The address is loopback because the simulator runs on this
    // machine.
    EXPECT_EQ(devices[0], (CastDevice{QStringLiteral("Living Room TV"), QStringLiteral("Chromecast Ultra"),
                                      dashed(sim->uuid()), QStringLiteral("127.0.0.1")}));
    service.close();
}

// Each search's handle stays open after its call returns, while devices
// appear and leave, until the next search or close() ends it; under the
// address sanitizer this shows that the open browse refers to nothing the
// finished call freed.
TEST(CastDiscovery, SearchHandleOutlivesItsCallWhileDevicesComeAndGo)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    CastService service;
    // This search finds nothing, but its handle is still open when the simulator starts, so the
    // arrival falls between two calls.
    EXPECT_TRUE(service.discover(std::chrono::seconds(1)).empty());
    auto sim = start_sim({QStringLiteral("Late Arrival"), QStringLiteral("Chromecast"), {}, {}});
    const std::vector<CastDevice> devices = service.discover(discovery_time);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].uuid, dashed(sim->uuid()));
    // The device goes away while the second search is still open; only then does close() end it.
    sim.reset();
    service.close();
}

TEST(CastDiscovery, OrdersByFoldedNameAndNamesAnEmptyModel)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    // "Éclair" folds to a name starting with U+00E9, after every ASCII letter.
    auto eclair = start_sim({QStringLiteral("Éclair"), QString(), {}, {}});
    // Started in the reverse of the expected order, so a list in order of start would fail the
    // checks.
    auto zulu = start_sim({QStringLiteral("zulu"), QStringLiteral("Chromecast"), {}, {}});
    CastService service;
    const std::vector<CastDevice> devices = service.discover(discovery_time);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, QStringLiteral("zulu"));
    EXPECT_EQ(devices[0].model, QStringLiteral("Chromecast"));
    EXPECT_EQ(devices[1].name, QStringLiteral("Éclair"));
    // The simulator was given an empty model, for which the service fills in a general name.
    EXPECT_EQ(devices[1].model, QStringLiteral("Google Cast"));
    EXPECT_EQ(devices[1].uuid, dashed(eclair->uuid()));
    service.close();
}

TEST(CastDiscovery, UuidAnnouncedTwiceGivesTwoEntriesThatBothConnect)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    // Written without dashes here, while a CastDevice carries the dashed form, hence dashed() in
    // the comparisons.
    const QString uuid = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto first = start_sim({QStringLiteral("Den A"), QStringLiteral("Chromecast"), uuid, {}});
    auto second = start_sim({QStringLiteral("Den B"), QStringLiteral("Chromecast"), uuid, {}});
    CastService service;
    const std::vector<CastDevice> devices = service.discover(discovery_time);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, QStringLiteral("Den A"));
    EXPECT_EQ(devices[1].name, QStringLiteral("Den B"));
    EXPECT_EQ(devices[0].uuid, dashed(uuid));
    EXPECT_EQ(devices[1].uuid, dashed(uuid));

    // Both records stand for the one device object kept for that UUID, so
    // connecting through either reaches the same simulator.
    service.connect(devices[0]);
    service.connect(devices[1]);
    // Opening and closing are both logged as `connection` events, so the state has to be checked
    // as well as the name.
    const auto opened = [](const QJsonObject& event) {
        return SimLog::event(QStringLiteral("connection"))(event) &&
               event.value(QStringLiteral("state")).toString() == QLatin1String("open");
    };
    const size_t first_connections = first->log().events_matching(opened).size();
    const size_t second_connections = second->log().events_matching(opened).size();
    // Which simulator is reached is left open, so the sum is compared: two connect calls, but one
    // connection in total.
    EXPECT_EQ(first_connections + second_connections, 1u);
    service.close();
}

TEST(CastDiscovery, ATvNoLongerUsedIsLetGoAndCloseEndsTheOneInUse)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    auto a = start_sim({QStringLiteral("A"), QStringLiteral("Chromecast"), {}, {}});
    auto b = start_sim({QStringLiteral("B"), QStringLiteral("Chromecast"), {}, {}});
    CastService service;
    const std::vector<CastDevice> devices = service.discover(discovery_time);
    ASSERT_EQ(devices.size(), 2u);
    service.connect(devices[0]);
    service.connect(devices[1]);
    const auto closed = [](const QJsonObject& event) {
        return SimLog::event(QStringLiteral("connection"))(event) &&
               event.value(QStringLiteral("state")).toString() == QLatin1String("closed");
    };
    // Waiting for this message as well as for the closed event tells an orderly goodbye from a
    // connection that was merely dropped.
    const auto said_goodbye = SimLog::message(QStringLiteral("connection"), QStringLiteral("CLOSE"));

    // Names the device to keep, so A must be let go while B stays connected.
    service.release_all_but(devices[1]);
    EXPECT_TRUE(a->log().wait_for(said_goodbye, 3s));
    EXPECT_TRUE(a->log().wait_for(closed, 3s));
    // Read only after A's end has been seen, which gives a mistaken close of B some time to show
    // in the log.
    EXPECT_TRUE(b->log().events_matching(closed).empty());

    service.close();
    EXPECT_TRUE(b->log().wait_for(said_goodbye, 3s));
    EXPECT_TRUE(b->log().wait_for(closed, 3s));
}

TEST(CastDiscovery, ConnectToUnknownUuidAsksForARefresh)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    auto sim = start_sim({QStringLiteral("Kitchen"), QStringLiteral("Chromecast"), {}, {}});
    CastService service;
    // The search has to succeed first, so that the refusal below concerns the UUID and not an
    // empty device list.
    ASSERT_EQ(service.discover(discovery_time).size(), 1u);
    // Name, model and address match the announced device and only the UUID differs, so a lookup by
    // any other field would wrongly succeed.
    const CastDevice gone{QStringLiteral("Kitchen"), QStringLiteral("Chromecast"),
                          QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff"), QStringLiteral("127.0.0.1")};
    try {
        service.connect(gone);
        FAIL() << "connect accepted a device the discovery did not report";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "This device is no longer available. Refresh the device list.");
    }
    // Asking for the status of a device that the service does not know gives an empty result and
    // must not throw.
    EXPECT_TRUE(service.status(gone).empty());
    service.close();
}

}  // namespace
}  // namespace reelhome
