/*
 * Drives a CastService against a simulated receiver and checks both sides: what the service
 * reports through status, and what the simulator logged as received, answered and fetched. The
 * fixture owns an HTTP file server, the simulator, the service and the discovered device. A test
 * may first add files or change the server's CORS setting, then calls connect_to, which starts the
 * simulator, finds it and connects, and only then issues commands. Since effects arrive
 * asynchronously, tests wait on the simulator's log for messages and fetches, and poll the status
 * for the resulting state.
 */
#include "integration_support.h"
#include "support/test_file_server.h"

#include "cast/cast_service.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::SimLog;
using testing::SimulatedTv;
using testing::start_sim;
using testing::TestFileServer;

constexpr std::chrono::milliseconds discovery_time{2500};

// Turns a log wait that found nothing into an empty object, so a timeout shows up as failed value
// checks in the caller instead of a read from an empty optional.
QJsonObject payload_of(const std::optional<QJsonObject>& event)
{
    return event ? event->value(QStringLiteral("payload")).toObject() : QJsonObject{};
}

// Status arrives from the simulator's replies on the client's own thread.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition runs at least once, and again after every sleep before the deadline is looked
    // at, so a state reached during the last 20 ms still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class CastPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and keeps the test body from running, so nothing is
        // announced outside the test network.
        if (!testing::in_test_network())
            GTEST_SKIP() << "needs the isolated network of tests/netns/run-in-netns";
        files.add("/movie.mp4", QByteArray(300 * 1024, 'm'), "video/mp4");
        files.add("/subtitles/abc", QByteArray("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n"), "text/vtt");
    }

    // The simulator has to be running before discover can find it. The arguments are passed on to
    // it and choose how it behaves, such as leaving out its volume or duration.
    void connect_to(const QStringList& sim_arguments = {})
    {
        sim = start_sim({.name = QStringLiteral("Living Room TV"), .extra_arguments = sim_arguments});
        const std::vector<CastDevice> devices = service.discover(discovery_time);
        // Exactly one device proves that no other receiver is visible, and guards the index below
        // against an empty list.
        ASSERT_EQ(devices.size(), 1u);
        tv = devices[0];
        service.connect(tv);
    }

    void TearDown() override
    {
        // googletest calls TearDown after a skipped SetUp too. Then nothing was connected and sim
        // is still null, which is why the log dump tests it.
        service.close();
        // What the receiver saw is the quickest way to a failure's cause.
        if (HasFailure() && sim)
            for (const QJsonObject& event : sim->log().events())
                std::printf("sim: %s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    }

    // Members are destroyed in reverse order, so the service goes before the simulator it talks
    // to, and the file server goes last.
    TestFileServer files;
    std::unique_ptr<SimulatedTv> sim;
    CastService service;
    CastDevice tv;
};

TEST_F(CastPlayback, LoadCarriesTheSubtitleTrackAndTheDeviceFetchesBoth)
{
    connect_to();
    // The subtitle id is 3 and not movie_load's default of 1, so the ids checked below can only
    // come from the value passed in.
    service.play_media(tv, testing::movie_load(files.url("/movie.mp4"), QStringLiteral("video/mp4"),
                                               QStringLiteral("movie.mp4"), files.url("/subtitles/abc"), 3));

    const QJsonObject load =
        payload_of(sim->log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"))));
    EXPECT_EQ(load.value(QStringLiteral("autoplay")), QJsonValue(true));
    // The active id must match the trackId of an entry in tracks, here 3 in both places, or the
    // receiver would have no track to show.
    EXPECT_EQ(load.value(QStringLiteral("activeTrackIds")), QJsonValue(QJsonArray{3}));
    const QJsonObject media = load.value(QStringLiteral("media")).toObject();
    EXPECT_EQ(media.value(QStringLiteral("contentId")).toString(), files.url("/movie.mp4"));
    EXPECT_EQ(media.value(QStringLiteral("contentType")).toString(), QStringLiteral("video/mp4"));
    EXPECT_EQ(media.value(QStringLiteral("streamType")).toString(), QStringLiteral("BUFFERED"));
    EXPECT_EQ(media.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("movie.mp4"));
    const QJsonArray tracks = media.value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(tracks.size(), 1);
    const QJsonObject track = tracks[0].toObject();
    EXPECT_EQ(track.value(QStringLiteral("trackId")), QJsonValue(3));
    EXPECT_EQ(track.value(QStringLiteral("type")).toString(), QStringLiteral("TEXT"));
    EXPECT_EQ(track.value(QStringLiteral("subtype")).toString(), QStringLiteral("SUBTITLES"));
    EXPECT_EQ(track.value(QStringLiteral("trackContentId")).toString(), files.url("/subtitles/abc"));
    EXPECT_EQ(track.value(QStringLiteral("trackContentType")).toString(), QStringLiteral("text/vtt"));
    EXPECT_EQ(track.value(QStringLiteral("language")).toString(), QStringLiteral("en-US"));

    const auto movie = sim->log().wait_for(SimLog::fetch(QStringLiteral("media")));
    ASSERT_TRUE(movie);
    // An open-ended range from byte 0 asks for the whole file, and a server that honours a range
    // answers 206 even then. The subtitle below gets a plain 200.
    EXPECT_EQ(movie->value(QStringLiteral("range")).toString(), QStringLiteral("bytes=0-"));
    EXPECT_EQ(movie->value(QStringLiteral("status")).toInt(), 206);
    const auto subtitle = sim->log().wait_for(SimLog::fetch(QStringLiteral("subtitle")));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->value(QStringLiteral("status")).toInt(), 200);

    // play_media returns once the device reports the media active.
    const CastStatus status = service.status(tv);
    EXPECT_EQ(status.playback, Playback::playing);
    // The served body is only a repeated letter and holds no duration, so the 600 seconds are the
    // simulator's own figure.
    EXPECT_DOUBLE_EQ(status.duration.count(), 600.0);
}

TEST_F(CastPlayback, NoSubtitleUrlMeansNoTrack)
{
    connect_to();
    // With nullopt, movie_load adds no track at all. With a present but empty URL it does add one
    // and marks it as shown, so the code behind play_media has to drop it.
    for (const std::optional<QString>& subtitle : {std::optional<QString>(), std::optional<QString>(QString())}) {
        SCOPED_TRACE(subtitle ? "empty subtitle URL" : "no subtitle URL");
        // The log keeps the LOAD of the first round, so the second round must wait for the count
        // to go from 1 to 2. Waiting for just any LOAD could be met by the old one.
        const size_t loads_before =
            sim->log().events_matching(SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"))).size();
        service.play_media(tv, testing::movie_load(files.url("/movie.mp4"), QStringLiteral("video/mp4"),
                                                   QStringLiteral("movie.mp4"), subtitle));
        std::vector<QJsonObject> loads;
        // Must be fatal, because loads.back() needs at least one element.
        ASSERT_TRUE(eventually([&] {
            loads = sim->log().events_matching(SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD")));
            return loads.size() == loads_before + 1;
        }));
        const QJsonObject load = payload_of(loads.back());
        EXPECT_FALSE(load.contains(QStringLiteral("activeTrackIds")));
        EXPECT_FALSE(load.value(QStringLiteral("media")).toObject().contains(QStringLiteral("tracks")));
    }
    // One check after the loop covers both rounds, as the log spans them.
    EXPECT_TRUE(sim->log().events_matching(SimLog::fetch(QStringLiteral("subtitle"))).empty());
}

TEST_F(CastPlayback, ASecondPlayMediaWaitsForTheDeviceToTakeTheNewMedia)
{
    connect_to();
    const QString url = files.url("/movie.mp4");
    // Both loads use the same URL, so the address cannot tell the second movie from the first.
    service.play_media(tv, testing::movie_load(url, QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
    // The status that the first movie keeps sending must not count as the
    // second one being active: play_media returns only after the device has
    // answered the new LOAD.
    service.play_media(tv, testing::movie_load(url, QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
    const auto answered = [](const QJsonObject& event) {
        return SimLog::event(QStringLiteral("load"))(event) && event.value(QStringLiteral("ok")).toBool();
    };
    // Counted at once, without polling: had the second call returned on the first movie's status,
    // the log could still hold a single answered load.
    EXPECT_EQ(sim->log().events_matching(answered).size(), 2u);
}

TEST_F(CastPlayback, CommandsReachTheDeviceAndStatusFollows)
{
    connect_to();
    service.play_media(
        tv, testing::movie_load(files.url("/movie.mp4"), QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
    const SimLog& log = sim->log();

    service.pause(tv);
    ASSERT_TRUE(log.wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))));
    // The logged PAUSE only shows that the device got the command. The status changes once its
    // reply has come back, hence the polling.
    EXPECT_TRUE(eventually([&] { return service.status(tv).playback == Playback::paused; }));

    service.seek(tv, Seconds(42.0));
    const QJsonObject seek = payload_of(log.wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("SEEK"))));
    EXPECT_DOUBLE_EQ(seek.value(QStringLiteral("currentTime")).toDouble(), 42.0);
    // Accepts positions between 41.5 and 42.5 seconds, while the sent value above has to be 42.
    EXPECT_TRUE(eventually([&] { return std::fabs(service.status(tv).position.count() - 42.0) < 0.5; }));

    service.play(tv);
    ASSERT_TRUE(log.wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PLAY"))));
    EXPECT_TRUE(eventually([&] { return service.status(tv).playback == Playback::playing; }));

    service.stop(tv);
    const QJsonObject stop = payload_of(log.wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("STOP"))));
    // STOP has to name the media session it ends; the test checks that the id is there, not its
    // value.
    EXPECT_TRUE(stop.contains(QStringLiteral("mediaSessionId")));
}

TEST_F(CastPlayback, SeekAndVolumeAreClampedBeforeTheyAreSent)
{
    connect_to();
    service.play_media(
        tv, testing::movie_load(files.url("/movie.mp4"), QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
    const SimLog& log = sim->log();

    service.seek(tv, Seconds(-5.0));
    const QJsonObject seek = payload_of(log.wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("SEEK"))));
    EXPECT_EQ(seek.value(QStringLiteral("currentTime")), QJsonValue(0.0));

    struct Case {
        double asked;
        double sent;
    };
    // One value above the range, one inside and one below: 1.7 is sent as 1.0, 0.25 goes out
    // unchanged and -0.2 becomes 0.0.
    for (const Case c : {Case{1.7, 1.0}, Case{0.25, 0.25}, Case{-0.2, 0.0}}) {
        SCOPED_TRACE(c.asked);
        service.set_volume(tv, c.asked);
        // Matches on the level as well as the type, since SET_VOLUME messages of earlier rounds
        // are still in the log.
        const auto sent = [&](const QJsonObject& event) {
            return SimLog::message(QStringLiteral("receiver"), QStringLiteral("SET_VOLUME"))(event) &&
                   event.value(QStringLiteral("payload"))
                           .toObject()
                           .value(QStringLiteral("volume"))
                           .toObject()
                           .value(QStringLiteral("level")) == QJsonValue(c.sent);
        };
        EXPECT_TRUE(log.wait_for(sent));
        // Exact comparison works because 1.0, 0.25 and 0.0 have exact binary forms; a new case
        // such as 0.1 might need a tolerance.
        EXPECT_TRUE(eventually([&] { return service.status(tv).volume == c.sent; }));
    }
}

TEST_F(CastPlayback, VolumeIsHalfWithoutALevelAndZeroForALevelOfZero)
{
    connect_to({QStringLiteral("--no-volume")});
    // With no level reported the status falls back to 0.5. The zero set next must not be mistaken
    // for a missing level, which would read 0.5 again.
    EXPECT_DOUBLE_EQ(service.status(tv).volume, 0.5);
    service.set_volume(tv, 0.0);
    // The device now reports a level, and that level is zero.
    EXPECT_TRUE(eventually([&] { return service.status(tv).volume == 0.0; }));
}

TEST_F(CastPlayback, StatusWithoutMediaOrDurationReadsZero)
{
    connect_to({QStringLiteral("--no-duration"), QStringLiteral("--volume"), QStringLiteral("0.8")});
    CastStatus before = service.status(tv);
    // A connected device without media is not an empty status: the volume is known, while playback
    // has no value.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before.playback, std::nullopt);
    EXPECT_DOUBLE_EQ(before.position.count(), 0.0);
    EXPECT_DOUBLE_EQ(before.duration.count(), 0.0);
    EXPECT_DOUBLE_EQ(before.volume, 0.8);

    service.play_media(
        tv, testing::movie_load(files.url("/movie.mp4"), QStringLiteral("video/mp4"), QStringLiteral("movie.mp4")));
    const CastStatus playing = service.status(tv);
    EXPECT_EQ(playing.playback, Playback::playing);
    EXPECT_DOUBLE_EQ(playing.duration.count(), 0.0);
}

TEST_F(CastPlayback, HlsLoadFetchesPlaylistAndFirstSegment)
{
    files.add("/hls/index.m3u8",
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-PLAYLIST-TYPE:EVENT\n"
              "#EXTINF:4.0,\nsegment_00000.ts\n",
              "application/vnd.apple.mpegurl");
    files.add("/hls/segment_00000.ts", QByteArray(4096, 's'), "video/mp2t");
    connect_to();
    service.play_media(
        tv, testing::movie_load(files.url("/hls/index.m3u8"), QStringLiteral("application/vnd.apple.mpegurl"),
                                QStringLiteral("movie.mkv")));
    const auto segment = sim->log().wait_for(SimLog::fetch(QStringLiteral("segment")));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->value(QStringLiteral("url")).toString(), files.url("/hls/segment_00000.ts"));
    EXPECT_TRUE(segment->value(QStringLiteral("cors")).toBool());
    EXPECT_EQ(service.status(tv).playback, Playback::playing);
}

TEST_F(CastPlayback, DeviceRefusesHlsWithoutCorsHeaders)
{
    files.add("/hls/index.m3u8", "#EXTM3U\n#EXTINF:4.0,\nsegment_00000.ts\n", "application/vnd.apple.mpegurl");
    files.set_cors(false);
    connect_to();
    // The exception is allowed but not required, so the verdict rests on the simulator's log and
    // the final status.
    try {
        service.play_media(
            tv, testing::movie_load(files.url("/hls/index.m3u8"), QStringLiteral("application/vnd.apple.mpegurl"),
                                    QStringLiteral("movie.mkv")));
    } catch (const std::runtime_error&) {
        // The client may report the refusal; the service lets it through.
    }
    const auto load = sim->log().wait_for(SimLog::event(QStringLiteral("load")));
    ASSERT_TRUE(load);
    EXPECT_FALSE(load->value(QStringLiteral("ok")).toBool());
    // Holds for any other state, including no playback value at all.
    EXPECT_NE(service.status(tv).playback, Playback::playing);
}

}  // namespace
}  // namespace reelhome
