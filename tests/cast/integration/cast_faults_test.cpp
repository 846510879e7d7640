#include "integration_support.h"

#include "cast/cast_service.h"
#include "cast/dnssd_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::SimLog;
using testing::start_sim;

constexpr std::chrono::milliseconds discovery_time{2500};

TEST(CastService, WithoutAConnectedDeviceOnlyPlayMediaFails)
{
    CastService service;
    const CastDevice tv{QStringLiteral("Den"), QStringLiteral("Chromecast"), QStringLiteral("u"),
                        QStringLiteral("127.0.0.1")};
    try {
        service.play_media(tv, testing::movie_load(QStringLiteral("http://127.0.0.1:1/media"),
                                                   QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
        FAIL() << "play_media went ahead without a device";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No Chromecast is connected");
    }
    service.play(tv);
    service.pause(tv);
    service.stop(tv);
    service.seek(tv, Seconds(10.0));
    service.set_volume(tv, 0.3);
    EXPECT_TRUE(service.status(tv).empty());
    service.close();
    service.close();
    EXPECT_TRUE(service.status(tv).empty());
}

struct Fault {
    const char* name;
    sim::Fault sim_switch;
    // Who ended the connection, as the receiver logs it: the sender itself
    // must hang up on a malformed frame or on a device that stays silent.
    const char* close_reason;
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << sim::fault_flag_arguments({fault.sim_switch, true}).join(u' ').toStdString();
}

class CastDeviceFault : public ::testing::TestWithParam<Fault> {};

// A misbehaving device may make connect or play_media fail, but never crash
// or hang the service, and the sender must end the broken connection itself.
TEST_P(CastDeviceFault, ServiceSurvivesAndDropsTheConnection)
{
    REELHOME_REQUIRE_TEST_NETWORK();
    const Fault fault = GetParam();
    auto sim = start_sim({.name = QStringLiteral("Faulty TV"), .faults = {{fault.sim_switch, true}}});
    // Short heartbeat limits so a silent device is noticed within the test.
    CastSessionTiming timing;
    timing.ping_interval = 300ms;
    timing.silence_limit = 1500ms;
    timing.connect_limit = 3000ms;
    CastService service(std::make_shared<DnsSdPlatform>(timing));
    const std::vector<CastDevice> devices = service.discover(discovery_time);
    ASSERT_EQ(devices.size(), 1u);
    const CastDevice& tv = devices[0];

    try {
        service.connect(devices[0]);
        service.play_media(tv, testing::movie_load(QStringLiteral("http://127.0.0.1:9/movie.mp4"),
                                                   QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
    } catch (const std::runtime_error&) {
        // Reported to the user; what matters here is what follows.
    }
    service.pause(tv);
    service.seek(tv, Seconds(5.0));
    service.set_volume(tv, 0.5);
    (void)service.status(tv);

    const auto closed = sim->log().wait_for(
        [](const QJsonObject& event) {
            return SimLog::event(QStringLiteral("connection"))(event) &&
                   event.value(QStringLiteral("state")).toString() == QLatin1String("closed");
        },
        5s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value(QStringLiteral("reason")).toString(), QString::fromLatin1(fault.close_reason));
    service.close();
    service.close();
}

INSTANTIATE_TEST_SUITE_P(Faults, CastDeviceFault,
                         ::testing::Values(Fault{"drop", sim::Fault::drop_after_connect, "dropped after CONNECT"},
                                           Fault{"silent", sim::Fault::no_heartbeat, "sender closed the connection"},
                                           Fault{"garbage", sim::Fault::garbage_frame, "sender closed the connection"}),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelhome
