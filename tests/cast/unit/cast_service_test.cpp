/*
 * Tests the rules CastService keeps between the devices a discovery found and the receivers it is
 * using. A fake platform hands out queued lists of mocked receivers; discover() turns a list into
 * records, and connect() finds the receiver by the record's uuid, waits for it and puts it in use.
 * Commands and status then go to the receiver in use for that uuid, until release_all_but() or
 * close() lets it go. Two tests run calls on a second thread and use promises to fix the order in
 * which they overlap.
 */
#include "base/operation_cancelled.h"
#include "cast/cast_service.h"
#include "fake_cast_platform.h"
#include "mock_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace reelhome;
using namespace reelhome::testing;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;
using ::testing::Throw;
using namespace std::chrono_literals;

namespace {

using Mock = NiceMock<MockReceiver>;
using Duration = CastReceiver::Duration;

// The commands as the receiver is told them.
const MediaCommand play_command = media_command::Play{};
const MediaCommand pause_command = media_command::Pause{};
const MediaCommand stop_command = media_command::Stop{};
const MediaCommand hide_subtitles_command = media_command::HideSubtitles{};

// Fields not set here keep their defaults, and the play_media test relies on that when it checks
// autoplay and the stream type.
MediaLoad movie(const QString& url, const QString& content_type, const QString& title)
{
    MediaLoad load;
    load.url = url;
    load.content_type = content_type;
    load.title = title;
    return load;
}

// NiceMock accepts calls that have no expectation, so a test names just the calls it is about.
// Where silence is the point, it needs Times(0) or a StrictMock.
std::shared_ptr<Mock> device(const QString& uuid, const QString& name,
                             std::optional<QString> model = QStringLiteral("Chromecast"))
{
    return std::make_shared<Mock>(uuid, name, std::move(model));
}

struct CastServiceRules : ::testing::Test {
    // The platform must stay declared before the service, because members are built in that order
    // and the service is constructed from it.
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    CastService service{platform};

    // Queues one list and uses it up at once. Calling service.discover() directly with nothing
    // queued makes the platform throw, which is how a test gets a failed discovery.
    std::vector<CastDevice> discover(std::vector<std::shared_ptr<CastReceiver>> devices)
    {
        platform->lists.push_back(std::move(devices));
        return service.discover(8s);
    }
};

std::vector<QString> names(const std::vector<CastDevice>& devices)
{
    std::vector<QString> out;
    for (const auto& d : devices)
        out.push_back(d.name);
    return out;
}

}  // namespace

TEST(CastServiceSort, FoldsFullyComparesByCodePointAndKeepsTies)
{
    std::vector<CastDevice> devices;
    for (const char16_t* n : {u"zimmer", u"Straße", u"Éclair", u"STRASSE", u"strasse", u"apple", u"ZIMMER"})
        devices.push_back({QString::fromUtf16(n), "m", QString::fromUtf16(n) + "-id", "h"});
    sort_by_folded_name(devices);
    // Full folding turns ß into ss, so the three spellings of Strasse tie and keep their input
    // order, as do zimmer and ZIMMER. É folds to é, U+00E9, which lies above z, U+007A, so Éclair
    // goes last and not next to the other early letters.
    EXPECT_EQ(names(devices), (std::vector<QString>{"apple", QStringLiteral("Straße"), "STRASSE", "strasse", "zimmer",
                                                    "ZIMMER", QStringLiteral("Éclair")}));
}

TEST_F(CastServiceRules, DiscoverBuildsRecordsAndMapsDuplicateUuidToTheLaterObject)
{
    auto first = device("u1", "Living room", std::nullopt);
    auto second = device("u2", "Bedroom", QString());
    auto again = device("u1", "Living room (2)", QStringLiteral("Nest Hub"));
    const auto found = discover({first, second, again});

    EXPECT_EQ(platform->timeouts, std::vector<std::chrono::steady_clock::duration>{8s});
    // Two receivers share u1, yet both records are kept. They are sorted by name, so indexes into
    // found do not follow the order passed to discover().
    ASSERT_EQ(found.size(), 3u);
    // Both a missing model and a null string fall back to "Google Cast".
    EXPECT_EQ(found[0], (CastDevice{"Bedroom", "Google Cast", "u2", "192.0.2.10"}));
    EXPECT_EQ(found[1], (CastDevice{"Living room", "Google Cast", "u1", "192.0.2.10"}));
    EXPECT_EQ(found[2], (CastDevice{"Living room (2)", "Nest Hub", "u1", "192.0.2.10"}));

    // Both u1 records address the later object.
    EXPECT_CALL(*first, wait(_, _)).Times(0);
    // Two waits, since connect() waits for readiness again even when the receiver is already in
    // use.
    EXPECT_CALL(*again, wait(Duration(15s), _)).Times(2);
    service.connect(found[1]);
    service.connect(found[2]);
}

TEST_F(CastServiceRules, EachDiscoveryStopsTheEarlierHandleAndAFailureKeepsTheOldTable)
{
    auto a = device("a", "A");
    EXPECT_TRUE(discover({}).empty());
    EXPECT_EQ(platform->handle_stops, 0);
    const auto found = discover({a});
    EXPECT_EQ(platform->handle_stops, 1);

    EXPECT_THROW(service.discover(8s), std::runtime_error);  // nothing queued: the discovery fails
    // The earlier handle is stopped although the new search failed, so close_browser() below has
    // nothing left to stop and the count stays at 2.
    EXPECT_EQ(platform->handle_stops, 2);
    service.close_browser();
    EXPECT_EQ(platform->handle_stops, 2);

    // The record dates from before the failed discovery, so reaching this receiver shows that its
    // entry survived.
    EXPECT_CALL(*a, wait(Duration(15s), _));
    service.connect(found[0]);
}

TEST_F(CastServiceRules, ConnectToAnUnknownOrVanishedDeviceFails)
{
    discover({device("a", "A")});
    // EXPECT_THROW checks just the type, so a try block is used to compare the text as well.
    try {
        service.connect({"B", "m", "b", "h"});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "This device is no longer available. Refresh the device list.");
    }
}

TEST_F(CastServiceRules, AFailedConnectLeavesThatTvUnusedAndTheOtherInUse)
{
    auto a = device("a", "A");
    auto b = device("b", "B");
    const auto found = discover({a, b});
    service.connect(found[0]);
    EXPECT_CALL(*b, wait(Duration(15s), _)).WillOnce(Throw(std::runtime_error("TLS handshake failed")));
    EXPECT_THROW(service.connect(found[1]), std::runtime_error);
    EXPECT_CALL(*a, command(play_command));
    EXPECT_CALL(*b, command(play_command)).Times(0);
    service.play(found[0]);
    // A command for a TV that is not in use is dropped without an exception, and it must not fall
    // through to the one that is.
    service.play(found[1]);
    EXPECT_TRUE(service.status(found[1]).empty());
}

TEST_F(CastServiceRules, BeforeConnectNothingIsSentAndStatusIsEmpty)
{
    // StrictMock turns every call without an expectation into a failure, so the commands below
    // prove by themselves that nothing was sent.
    auto a = std::make_shared<StrictMock<MockReceiver>>("a", "A");
    const CastDevice tv = discover({a})[0];
    try {
        // play_media() is the one that throws without a connection; the transport commands after
        // it return quietly.
        service.play_media(tv, movie("http://x/media", "video/mp4", "Movie"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Chromecast is connected");
    }
    service.play(tv);
    service.pause(tv);
    service.stop(tv);
    service.seek(tv, Seconds(10));
    service.set_volume(tv, 0.3);
    EXPECT_TRUE(service.status(tv).empty());
    EXPECT_EQ(service.status(tv), CastStatus{});
}

TEST_F(CastServiceRules, PlayMediaSendsTheSequenceAndTheExactLoad)
{
    auto a = device("a", "A");
    const CastDevice tv = discover({a})[0];
    service.connect(tv);

    const MediaLoad plain = movie("http://10.0.0.2:5000/hls/index.m3u8", "application/vnd.apple.mpegurl", "Movie.mkv");
    MediaLoad with_subtitles = plain;
    with_subtitles.subtitles = {SubtitleTrack{}};
    with_subtitles.subtitles[0].url = "http://10.0.0.2:5000/subtitles/tok";
    with_subtitles.subtitles[0].id = 7;
    with_subtitles.shown_subtitle = 7;
    // The track has an id and is marked as shown but has no URL. The service must clear both the
    // list and shown_subtitle, or the load would activate a track it does not contain.
    MediaLoad empty_track = plain;
    empty_track.subtitles = {SubtitleTrack{}};
    empty_track.subtitles[0].id = 7;
    empty_track.shown_subtitle = 7;

    struct Case {
        MediaLoad asked;
        MediaLoad expected;
    };
    const std::vector<Case> cases = {
        {plain, plain},
        {empty_track, plain},  // an empty URL adds no track, and nothing shows
        {with_subtitles, with_subtitles},
    };
    // The mock is verified and cleared at the end of each pass; otherwise expectations met in one
    // case would still be there to reject the calls of the next.
    for (const Case& c : cases) {
        // Fixes the order of the expectations below: subtitles off and stop come first, and the
        // wait comes after the load whose number it needs.
        InSequence order;
        EXPECT_CALL(*a, command(hide_subtitles_command));
        EXPECT_CALL(*a, command(stop_command));
        EXPECT_CALL(*a, load(c.expected)).WillOnce(Return(7));
        // The wait names the load it waits for.
        EXPECT_CALL(*a, block_until_active(7u, Duration(20s), _));
        service.play_media(tv, c.asked);
        ::testing::Mock::VerifyAndClearExpectations(a.get());
    }
    // These values were not set by the test, so the loads compared above went out with the
    // defaults checked here.
    EXPECT_TRUE(plain.autoplay);
    EXPECT_EQ(plain.stream_type, "BUFFERED");
    EXPECT_EQ(with_subtitles.subtitles[0].mime, "text/vtt");
    EXPECT_EQ(with_subtitles.subtitles[0].language, "en-US");
}

TEST_F(CastServiceRules, ClientFailuresInPlayMediaPropagate)
{
    auto a = device("a", "A");
    const CastDevice tv = discover({a})[0];
    service.connect(tv);
    EXPECT_CALL(*a, block_until_active(_, Duration(20s), _))
        .WillOnce(Throw(std::runtime_error("The Cast device could not load the movie (LOAD_FAILED)")));
    EXPECT_THROW(service.play_media(tv, movie("u", "video/mp4", "t")), std::runtime_error);
}

TEST_F(CastServiceRules, SeekAndVolumeAreClamped)
{
    auto a = device("a", "A");
    const CastDevice tv = discover({a})[0];
    service.connect(tv);
    // The comma makes the expectation and the call a single loop body, so each expectation is met
    // before the next one is set. -5 is raised to 0, and 42.5 passes unchanged.
    for (auto [in, out] : std::vector<std::pair<double, double>>{{-5, 0}, {0, 0}, {42.5, 42.5}})
        EXPECT_CALL(*a, command(MediaCommand(media_command::Seek{Seconds(out)}))).RetiresOnSaturation(),
            service.seek(tv, Seconds(in));
    // Volume is bounded at both ends: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    for (auto [in, out] : std::vector<std::pair<double, double>>{{1.7, 1.0}, {-0.2, 0.0}, {0.35, 0.35}})
        EXPECT_CALL(*a, command(MediaCommand(media_command::SetVolume{out}))).RetiresOnSaturation(),
            service.set_volume(tv, in);
}

TEST_F(CastServiceRules, StatusMapsMissingValuesToTheirDefaults)
{
    auto a = device("a", "A");
    const CastDevice tv = discover({a})[0];
    service.connect(tv);
    const MediaStatusSnapshot playing{Playback::playing, Seconds(12.5), Seconds(3600)};
    const auto status = [](std::optional<Playback> playback, double position, double duration, double volume) {
        return CastStatus{true, playback, Seconds(position), Seconds(duration), volume};
    };
    struct Case {
        const char* what;
        std::optional<MediaStatusSnapshot> media;
        std::optional<DeviceStatusSnapshot> receiver;
        CastStatus expected;
    };
    // Volume has two fallbacks. No report, or one without a level key, gives 0.5, while a level
    // that is present but null gives 0.0. A missing position or duration becomes 0, but a missing
    // playback state stays missing.
    const std::vector<Case> cases = {
        {"nothing reported yet", std::nullopt, std::nullopt, status(std::nullopt, 0, 0, 0.5)},
        {"full status", playing, DeviceStatusSnapshot{true, 0.8}, status(Playback::playing, 12.5, 3600, 0.8)},
        {"no duration, no state", MediaStatusSnapshot{std::nullopt, Seconds(3), std::nullopt},
         DeviceStatusSnapshot{false, std::nullopt}, status(std::nullopt, 3, 0, 0.5)},
        {"null volume level", playing, DeviceStatusSnapshot{true, std::nullopt},
         status(Playback::playing, 12.5, 3600, 0.0)},
        {"volume level zero", playing, DeviceStatusSnapshot{true, 0.0}, status(Playback::playing, 12.5, 3600, 0.0)},
    };
    for (const Case& c : cases) {
        // WillOnce also limits status() to one reading of each snapshot, so a result is not pieced
        // together from two reports.
        EXPECT_CALL(*a, media_status()).WillOnce(Return(c.media));
        EXPECT_CALL(*a, device_status()).WillOnce(Return(c.receiver));
        EXPECT_EQ(service.status(tv), c.expected) << c.what;
    }
}

TEST_F(CastServiceRules, ReleasingKeepsOneConnectionAndCloseDisconnectsEveryTvInUse)
{
    auto a = device("a", "A");
    auto b = device("b", "B");
    auto c = device("c", "C");
    const auto found = discover({a, b, c});
    service.connect(found[0]);
    service.connect(found[1]);
    // Casting moves to C: A and B stop playing and are let go.
    service.connect(found[2]);
    for (const auto& released : {a, b}) {
        // The sequence lives for one pass, so stop must precede disconnect on each TV, but the
        // order between A and B is left open.
        InSequence order;
        EXPECT_CALL(*released, command(stop_command));
        EXPECT_CALL(*released, disconnect(Duration(5s)));
    }
    service.release_all_but(found[2]);
    EXPECT_TRUE(service.status(found[0]).empty());
    EXPECT_TRUE(service.status(found[1]).empty());
    ::testing::Mock::VerifyAndClearExpectations(a.get());
    ::testing::Mock::VerifyAndClearExpectations(b.get());

    // A was let go above, so close() must not disconnect it a second time.
    EXPECT_CALL(*a, disconnect(_)).Times(0);
    EXPECT_CALL(*c, disconnect(Duration(5s))).WillOnce(Throw(std::runtime_error("gone")));
    EXPECT_CALL(*c, command(pause_command));
    service.pause(found[2]);
    service.close();  // the failure is swallowed
    EXPECT_TRUE(service.status(found[2]).empty());
    // close() also stops the discovery handle. The second close() adds nothing: another disconnect
    // of C would exceed its WillOnce, and the count stays at 1.
    EXPECT_EQ(platform->handle_stops, 1);
    service.close();  // nothing more
    EXPECT_EQ(platform->handle_stops, 1);
}

TEST_F(CastServiceRules, ATvInUseKeepsItsConnectionWhenANewDiscoveryNoLongerListsIt)
{
    auto a = device("a", "A");
    const CastDevice tv = discover({a})[0];
    service.connect(tv);
    discover({});
    EXPECT_CALL(*a, command(stop_command));
    service.stop(tv);
    EXPECT_FALSE(service.status(tv).empty());
    // And a rediscovered object for the same TV, where it was, does not
    // open a second connection while the first lives.
    ON_CALL(*a, alive()).WillByDefault(Return(true));
    auto again = device("a", "A");
    discover({again});
    EXPECT_CALL(*again, wait(_, _)).Times(0);
    // The existing object is kept because it is alive and the new record has the same host. The
    // next test breaks these two conditions one at a time.
    EXPECT_CALL(*a, wait(Duration(15s), _));
    service.connect(tv);
}

TEST_F(CastServiceRules, ATvThatMovedOrWhoseConnectionDiedIsReachedThroughTheNewDiscovery)
{
    struct Case {
        const char* what;
        QString new_host;
        bool old_alive;
    };
    const std::vector<Case> cases = {
        {"the TV moved to another address", "192.0.2.77", true},
        {"the connection in use died", "192.0.2.10", false},
    };
    for (const Case& c : cases) {
        // Shadows the fixture's service so that a case starts with no TV in use; the platform and
        // its queue of lists are still shared.
        CastService service{platform};
        auto old = std::make_shared<Mock>("a", "A", QStringLiteral("Chromecast"), "192.0.2.10");
        ON_CALL(*old, alive()).WillByDefault(Return(c.old_alive));
        platform->lists.push_back({old});
        // connect() returns the host it reached, which shows here and below which of the two
        // objects was used.
        EXPECT_EQ(service.connect(service.discover(8s)[0]), "192.0.2.10") << c.what;

        auto moved = std::make_shared<Mock>("a", "A", QStringLiteral("Chromecast"), c.new_host);
        platform->lists.push_back({moved});
        const CastDevice tv = service.discover(8s)[0];
        EXPECT_EQ(tv.host, c.new_host) << c.what;
        // The replaced connection has to be closed, or the TV would be left with two from the same
        // sender.
        EXPECT_CALL(*old, disconnect(_));
        EXPECT_CALL(*moved, wait(Duration(15s), _));
        EXPECT_EQ(service.connect(tv), c.new_host) << c.what;
        // Every command now goes to the TV where it is.
        EXPECT_CALL(*old, command(pause_command)).Times(0);
        EXPECT_CALL(*moved, command(pause_command));
        service.pause(tv);
        ::testing::Mock::VerifyAndClearExpectations(old.get());
        ::testing::Mock::VerifyAndClearExpectations(moved.get());
    }
}

TEST(CastServiceIdle, CloseWithoutAnythingDoesNothing)
{
    auto platform = std::make_shared<FakePlatform>();
    CastService service(platform);
    service.close();
    service.close();
    EXPECT_TRUE(service.status(CastDevice{}).empty());
}

TEST_F(CastServiceRules, ALateConnectNeverRedirectsCommandsForAnotherTv)
{
    auto a = device("a", "A");
    auto b = device("b", "B");
    const auto found = discover({a, b});
    service.connect(found[0]);

    // The first promise tells the test that the connect is inside wait(); the second lets that
    // wait finish.
    std::promise<void> waiting, release;
    EXPECT_CALL(*b, wait(Duration(15s), _)).WillOnce([&](Duration, StopToken) {
        waiting.set_value();
        release.get_future().wait();
    });
    std::thread worker([&] { service.connect(found[1]); });
    // From here until release the connect is certainly in progress. If connect() held a lock that
    // pause() also needs, the pause below would block and the test would hang.
    waiting.get_future().wait();
    // One pause is sent during B's connect and one after it, and neither may reach B.
    EXPECT_CALL(*a, command(pause_command)).Times(2);
    EXPECT_CALL(*b, command(pause_command)).Times(0);
    service.pause(found[0]);
    release.set_value();
    worker.join();
    // B is connected now, and a command for A still goes to A.
    service.pause(found[0]);
    ::testing::Mock::VerifyAndClearExpectations(b.get());
    // The Times(0) on B was just cleared, so this expectation stands alone: B does take commands
    // once they are meant for it.
    EXPECT_CALL(*b, command(pause_command));
    service.pause(found[1]);
}

TEST_F(CastServiceRules, ACancelledConnectThrowsAndLeavesTheTvUnused)
{
    auto a = device("a", "A");
    const CastDevice tv = discover({a})[0];
    StopSource stop;
    // The token passed to connect() must arrive here still linked to its source. The mock then
    // throws as a cancelled wait would, and the exception has to come out of connect() with its
    // type unchanged.
    EXPECT_CALL(*a, wait(Duration(15s), _)).WillOnce([](Duration, StopToken token) {
        EXPECT_TRUE(token.stop_requested());
        throw OperationCancelled();
    });
    stop.request_stop();
    EXPECT_THROW(service.connect(tv, stop.get_token()), OperationCancelled);
    EXPECT_TRUE(service.status(tv).empty());
}

namespace {

// Two discoveries in flight at once: the first to be asked finishes last.
class OverlappingPlatform : public CastPlatform {
public:
    // The counter gives each caller its index atomically. Call 0 blocks until the test sets
    // second_done, so forgetting that would hang the test. stops has two slots, so a third
    // discovery would index past its end.
    DiscoveryResult discover(std::chrono::steady_clock::duration) override
    {
        const int call = calls++;
        if (call == 0)
            second_done.get_future().wait();
        return {{}, std::make_unique<CountingHandle>(stops[call])};
    }
    std::atomic<int> calls{0};
    int stops[2] = {0, 0};
    std::promise<void> second_done;
};

}  // namespace

TEST(CastServiceOverlap, EveryDiscoveryHandleIsStoppedExactlyOnce)
{
    auto platform = std::make_shared<OverlappingPlatform>();
    CastService service(platform);
    std::thread first([&] { service.discover(8s); });
    // Waits until the other thread has taken index 0. Otherwise the discovery below could take it
    // and wait for a promise that this same thread sets afterwards.
    while (platform->calls.load() == 0)
        std::this_thread::yield();
    service.discover(8s);
    // Set after the second discovery has returned, so the one that started first is the one that
    // finishes last and whose handle is kept.
    platform->second_done.set_value();
    first.join();
    EXPECT_EQ(platform->stops[1], 1);  // replaced by the discovery that ended later
    EXPECT_EQ(platform->stops[0], 0);
    service.close();
    EXPECT_EQ(platform->stops[0], 1);
    EXPECT_EQ(platform->stops[1], 1);
}
