/*
 * Runs CastSession over a loopback connection against FakeCastPeer, whose handler plays the TV and
 * decides how a received message is answered. The usual path is to construct the session,
 * wait_ready() for the first receiver status, take a number from load() and pass it to
 * block_until_active(), then send commands. Replies arrive while the test goes on, so state is
 * awaited with wait_for() or eventually() before it is compared. Handlers that answer late,
 * refuse, drop the connection or stay silent bring out the timeouts, the cancellations and the
 * rules for competing loads.
 */
#include "base/operation_cancelled.h"
#include "cast/cast_namespaces.h"
#include "cast/cast_session.h"
#include "fake_cast_peer.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;

namespace {

using Received = FakeCastPeer::Received;

MediaLoad movie_at(const QString& url)
{
    MediaLoad media;
    media.url = url;
    media.content_type = QStringLiteral("video/mp4");
    return media;
}

QString type_of(const Received& r)
{
    return r.payload.value("type").toString();
}

// request_id repeats the id of the question being answered; tests pass 0 for a status the device
// sends unasked.
QJsonObject receiver_status(qint64 request_id, QJsonObject status)
{
    return {{"type", "RECEIVER_STATUS"}, {"requestId", request_id}, {"status", status}};
}

// A device that behaves: answers status requests, launches the media
// receiver, and plays what it is told to load (or refuses it).
struct WellBehavedDevice {
    // MEDIA_STATUS accepts the load. Another value is sent back as the message type, which is how
    // a refusal is chosen.
    QString load_answer = "MEDIA_STATUS";
    // While this is false the receiver status lists no app, so the session has to LAUNCH before it
    // can load.
    bool app_running = false;
    int loads = 0;

    void operator()(FakeCastPeer& peer, const Received& r)
    {
        const QString type = type_of(r);
        const qint64 id = r.payload.value("requestId").toInteger();
        QJsonObject status{{"volume", QJsonObject{{"level", 0.25}, {"muted", false}}}};
        if (app_running)
            status["applications"] =
                QJsonArray{QJsonObject{{"appId", "CC1AD845"}, {"transportId", "web-5"}, {"sessionId", "s-1"}}};
        // The namespace is checked because GET_STATUS also arrives on the media channel. That one
        // matches no branch here and goes unanswered.
        if (r.name_space == cast_ns::receiver && type == "GET_STATUS") {
            peer.send(cast_ns::receiver, "receiver-0", receiver_status(id, status));
        } else if (type == "LAUNCH") {
            app_running = true;
            status["applications"] =
                QJsonArray{QJsonObject{{"appId", "CC1AD845"}, {"transportId", "web-5"}, {"sessionId", "s-1"}}};
            peer.send(cast_ns::receiver, "receiver-0", receiver_status(id, status));
        } else if (type == "LOAD" && load_answer == "MEDIA_STATUS") {
            // The count also marks whose status is whose: the first load gets media session 3 and
            // 60.5 seconds, the second gets session 4 and 121 seconds.
            ++loads;
            if (loads > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow second load
            peer.send(cast_ns::media, "web-5",
                      {{"type", "MEDIA_STATUS"},
                       {"requestId", id},
                       {"status", QJsonArray{QJsonObject{{"mediaSessionId", 2 + loads},
                                                         {"playerState", "BUFFERING"},
                                                         {"currentTime", 0},
                                                         {"media", QJsonObject{{"duration", 60.5 * loads}}}}}}});
        } else if (type == "EDIT_TRACKS_INFO") {
            // The media already playing answers with its own status.
            peer.send(cast_ns::media, "web-5",
                      {{"type", "MEDIA_STATUS"},
                       {"requestId", id},
                       {"status", QJsonArray{QJsonObject{{"mediaSessionId", r.payload.value("mediaSessionId")},
                                                         {"playerState", "PLAYING"},
                                                         {"currentTime", 1.0}}}}});
        } else if (type == "LOAD") {
            // A refusal carries no media session, so the request id is what ties it to its load.
            peer.send(cast_ns::media, "web-5", {{"type", load_answer}, {"requestId", id}});
        } else if (type == "PAUSE") {
            // Status updates leave out the media description.
            peer.send(cast_ns::media, "web-5",
                      {{"type", "MEDIA_STATUS"},
                       {"requestId", id},
                       {"status", QJsonArray{QJsonObject{
                                      {"mediaSessionId", 3}, {"playerState", "PAUSED"}, {"currentTime", 4.0}}}}});
        }
    }
};

// The destination is part of the text so that a CONNECT to the device and one to the media app can
// be told apart.
std::vector<QString> types(const std::vector<Received>& received)
{
    std::vector<QString> out;
    for (const auto& r : received)
        out.push_back(r.destination + ":" + type_of(r));
    return out;
}

CastSessionTiming quick_heartbeat()
{
    CastSessionTiming timing;
    timing.ping_interval = 100ms;
    // The limit is five ping intervals long, so the session has time to send a PING of its own
    // before it gives up on a silent device.
    timing.silence_limit = 500ms;
    return timing;
}

// No PING and no media status request of the sender's own within a test:
// what the sender sends is then only what the test made it send, however
// slowly the machine runs.
CastSessionTiming quiet_timing()
{
    CastSessionTiming timing;
    timing.ping_interval = 1h;
    timing.silence_limit = 2h;
    timing.media_refresh_interval = 1h;
    return timing;
}

// Generous: a loaded machine only makes a passing test slower.
constexpr auto event_limit = 30s;

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s)
{
    // A steady clock keeps the deadline right if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Asked once more after the deadline, so a condition that became true during the last 10 ms
    // sleep still counts. The predicate runs repeatedly and should therefore have no side effects.
    return predicate();
}

}  // namespace

TEST(CastSession, LaunchesTheMediaReceiverLoadsAndTracksTheSession)
{
    FakeCastPeer peer{WellBehavedDevice{}};
    CastSession session("127.0.0.1", peer.port(), quiet_timing());
    session.wait_ready(10s);
    // The volume is readable at once because wait_ready() returns only after the first receiver
    // status has arrived.
    EXPECT_EQ(session.device_status(), (DeviceStatusSnapshot{true, 0.25}));

    // Nothing is loaded yet: these must not reach the device.
    session.command(media_command::HideSubtitles{});
    session.command(media_command::Stop{});
    MediaLoad media = movie_at("http://127.0.0.1:1/media");
    media.title = "Movie.mp4";
    media.subtitles = {SubtitleTrack{}};
    media.subtitles[0].url = "http://127.0.0.1:1/subtitles/t";
    media.shown_subtitle = media.subtitles[0].id;
    session.block_until_active(session.load(media), 10s);
    EXPECT_EQ(session.media_status(), (MediaStatusSnapshot{Playback::buffering, Seconds(0), Seconds(60.5)}));

    session.command(media_command::Pause{});
    session.command(media_command::SetVolume{0.75});
    // Commands do not wait for the device. SET_VOLUME is the last one sent, so once it has arrived
    // the list of received messages is complete.
    ASSERT_TRUE(peer.wait_for("SET_VOLUME", event_limit));
    ASSERT_TRUE(eventually([&] { return session.media_status()->playback == Playback::paused; }, event_limit));
    // The answer to PAUSE has no media description, so the 60.5 seconds are carried over from the
    // load's report. The position is exactly 4 because a paused stream is not moved on by the
    // clock.
    EXPECT_EQ(session.media_status(), (MediaStatusSnapshot{Playback::paused, Seconds(4), Seconds(60.5)}));

    const auto received = peer.received();
    // The media app gets its own CONNECT, at the transport id the answer to LAUNCH named.
    // HideSubtitles and Stop do not appear, as there was no media to apply them to. The indexes
    // used below depend on this exact order, which in turn needs quiet_timing() to keep pings out.
    EXPECT_EQ(types(received),
              (std::vector<QString>{"receiver-0:CONNECT", "receiver-0:GET_STATUS", "receiver-0:LAUNCH", "web-5:CONNECT",
                                    "web-5:GET_STATUS", "web-5:LOAD", "web-5:PAUSE", "receiver-0:SET_VOLUME"}));
    EXPECT_EQ(received[2].payload.value("appId").toString(), "CC1AD845");
    EXPECT_EQ(received[6].payload.value("mediaSessionId").toInteger(), 3);
    EXPECT_EQ(received[7].payload.value("volume").toObject(), QJsonObject({{"level", 0.75}}));
    const QJsonObject load = received[5].payload;
    // The track id was not set by the test, so 1 is the default of SubtitleTrack.
    EXPECT_EQ(load.value("activeTrackIds").toArray(), QJsonArray{1});
    EXPECT_EQ(load.value("media").toObject().value("contentId").toString(), "http://127.0.0.1:1/media");

    session.disconnect(5s);
    ASSERT_TRUE(peer.wait_for("CLOSE", event_limit));
    EXPECT_TRUE(session.ended());
    // A requested disconnect ends the session without an error, which sets it apart from a lost
    // connection.
    EXPECT_FALSE(session.error());
}

TEST(CastSession, ARunningMediaReceiverIsReusedWithoutLaunch)
{
    WellBehavedDevice device;
    // The first receiver status then already names the app's transport, so there is nothing to
    // launch.
    device.app_running = true;
    FakeCastPeer peer{device};
    CastSession session("127.0.0.1", peer.port());
    session.wait_ready(10s);
    session.block_until_active(session.load(movie_at("http://127.0.0.1:1/media")), 10s);
    for (const auto& r : peer.received())
        EXPECT_NE(type_of(r), "LAUNCH");
}

TEST(CastSession, ASecondLoadWaitsForItsOwnAnswerNotTheOldMediasStatus)
{
    FakeCastPeer peer{WellBehavedDevice{}};
    CastSession session("127.0.0.1", peer.port());
    session.wait_ready(10s);
    session.block_until_active(session.load(movie_at("http://127.0.0.1:1/a")), 10s);
    // This is the order play_media() uses before a new load. The peer answers the subtitle change
    // with a PLAYING status for the old session 3, which arrives shortly before the second load is
    // answered.
    session.command(media_command::HideSubtitles{});
    session.command(media_command::Stop{});
    session.block_until_active(session.load(movie_at("http://127.0.0.1:1/b")), 10s);
    // 121 is twice 60.5, so this status belongs to the second load. A wait satisfied by the old
    // media's status would return during the peer's 300 ms delay, with no sign of that duration.
    EXPECT_EQ(session.media_status(), (MediaStatusSnapshot{Playback::buffering, Seconds(0), Seconds(121)}));
}

TEST(CastSession, ARefusedLoadEndsTheWaitWithAnError)
{
    for (const char* answer : {"LOAD_FAILED", "LOAD_CANCELLED", "INVALID_REQUEST"}) {
        WellBehavedDevice device;
        device.load_answer = answer;
        FakeCastPeer peer{device};
        CastSession session("127.0.0.1", peer.port());
        session.wait_ready(10s);
        const auto load = session.load(movie_at("http://127.0.0.1:1/media"));
        const auto start = std::chrono::steady_clock::now();
        try {
            session.block_until_active(load, 20s);
            ADD_FAILURE() << answer << " was not reported";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(answer), std::string::npos) << e.what();
        }
        // The wait was allowed 20 seconds, so ending within 10 shows that the refusal itself ended
        // it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

TEST(CastSession, ADeviceThatDropsTheConnection)
{
    {
        // Before it is ready: the wait reports the failure.
        FakeCastPeer peer{[](FakeCastPeer& p, const Received&) { p.drop(); }};
        CastSession session("127.0.0.1", peer.port());
        EXPECT_THROW(session.wait_ready(10s), std::runtime_error);
    }
    {
        // After it is ready: the session ends, a load is refused at once and
        // the last status stays readable.
        FakeCastPeer peer{[](FakeCastPeer& p, const Received& r) {
            if (type_of(r) == "GET_STATUS") {
                p.send(cast_ns::receiver, "receiver-0", receiver_status(1, {{"volume", QJsonObject{{"level", 0.5}}}}));
                p.drop();
            }
        }};
        CastSession session("127.0.0.1", peer.port());
        session.wait_ready(10s);
        // The drop is noticed some time after wait_ready() has returned, so it has to be polled
        // for.
        ASSERT_TRUE(eventually([&] { return session.ended(); }));
        EXPECT_TRUE(session.error());
        // Unlike a command, which is ignored on an ended session, a load throws, because its
        // caller would otherwise wait for a movie that cannot start.
        EXPECT_THROW(session.load(movie_at("u")), std::runtime_error);
        // The 0.5 comes from the last report; the flag at the end of the snapshot is now set,
        // while the volume is left as it was.
        EXPECT_EQ(session.device_status(), (DeviceStatusSnapshot{true, 0.5, false, true}));
        session.command(media_command::Play{});  // harmless
    }
}

TEST(CastSession, AnswersPingsAndGivesUpOnASilentDevice)
{
    FakeCastPeer peer{[](FakeCastPeer& p, const Received& r) {
        if (type_of(r) == "GET_STATUS") {
            p.send(cast_ns::receiver, "receiver-0", receiver_status(1, {}));
            // The device sends this one PING and then nothing more, not even a PONG, so the
            // silence limit of 500 ms runs out.
            p.send(cast_ns::heartbeat, "receiver-0", {{"type", "PING"}});
        }
    }};
    CastSession session("127.0.0.1", peer.port(), quick_heartbeat());
    session.wait_ready(10s);
    EXPECT_TRUE(peer.wait_for("PONG"));
    // This is the session's own ping, sent every 100 ms whether or not the device sends any.
    EXPECT_TRUE(peer.wait_for("PING"));
    ASSERT_TRUE(eventually([&] { return session.ended(); }));
    EXPECT_EQ(session.error(), "the device stopped responding");
}

TEST(CastSession, MalformedInputEndsTheConnectionWithAClearError)
{
    // Writes the true length in front of the body, so that what gets refused is the body and not
    // the framing.
    auto frame_of = [](const std::string& body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
    };
    // The message is filled in by hand because the payloads include text that is not JSON, which a
    // helper taking a QJsonObject could not carry.
    auto message = [](const QString& ns, const QByteArray& payload) {
        CastMessage m;
        m.set_protocol_version(CastMessage::CASTV2_1_0);
        m.set_source_id("receiver-0");
        m.set_destination_id("sender-0");
        m.set_namespace_(ns.toStdString());
        m.set_payload_type(CastMessage::STRING);
        m.set_payload_utf8(payload.toStdString());
        return encode_frame(m);
    };
    // The cases go inwards one layer at a time: frame length, protobuf, JSON, then the fields of
    // each namespace. The second string is the part of the error text that names the layer at
    // fault.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\x7f\xff\xff\xff", 4), "64 KiB"},
        {frame_of("garbage that is not protobuf"), "not a valid Cast message"},
        {message(cast_ns::receiver, "{not json"), "not valid JSON"},
        {message(cast_ns::receiver, R"({"type":"RECEIVER_STATUS"})"), "receiver status"},
        {message(cast_ns::receiver, R"({"type":"RECEIVER_STATUS","status":{"volume":{"level":"loud"}}})"),
         "volume level"},
        {message(cast_ns::media, R"({"type":"MEDIA_STATUS","status":[{"playerState":"PLAYING"}]})"),
         "media session id"},
        {message(cast_ns::heartbeat, R"({"type":7})"), "without a type"},
    };
    for (const auto& [frame, expected] : cases) {
        // A structured binding is not captured by older clang.
        const auto& bytes = frame;
        // Capturing by reference works because the bytes live in cases, which outlives the peer.
        FakeCastPeer peer{[&bytes](FakeCastPeer& p, const Received& r) {
            if (type_of(r) == "GET_STATUS")
                p.send_raw(bytes);
        }};
        CastSession session("127.0.0.1", peer.port());
        // The bad bytes take the place of the first receiver status, so the session is not ready
        // yet and the failure comes out of wait_ready().
        EXPECT_THROW(session.wait_ready(10s), std::runtime_error) << expected;
        ASSERT_TRUE(session.error()) << expected;
        EXPECT_NE(session.error()->find(expected), std::string::npos) << *session.error();
    }
}

TEST(CastSession, NothingListeningIsAConnectFailure)
{
    std::uint16_t port;
    {
        // Opening a peer and closing it again at the end of the block yields a port number on
        // which nothing is listening any more.
        FakeCastPeer closed{nullptr};
        port = closed.port();
    }
    // The constructor does not report the failed connection; wait_ready() does.
    CastSession session("127.0.0.1", port);
    EXPECT_THROW(session.wait_ready(10s), std::runtime_error);
}

TEST(EstimatedMediaStatus, OnlyAPlayingStreamMovesOnAndNeverPastItsEnd)
{
    struct Case {
        MediaStatusSnapshot reported;
        std::chrono::milliseconds elapsed;
        std::optional<Seconds> expected_time;
        const char* what;
    };
    const auto playing = Playback::playing;
    // Worked through: 10 s plus 2.5 s gives 12.5 s, while 59 s plus 5 s would be 64 s and is held
    // at 60 s. A duration of 0 means unknown and not an end at zero, so 10 s moves on to 11 s
    // instead of dropping to 0.
    const Case cases[] = {
        {{playing, Seconds(10), Seconds(60)}, 2500ms, Seconds(12.5), "playing"},
        {{playing, Seconds(59), Seconds(60)}, 5000ms, Seconds(60), "held at the end"},
        {{playing, Seconds(10), Seconds(0)}, 1000ms, Seconds(11), "no known duration: no cap"},
        {{playing, Seconds(10), std::nullopt}, 1000ms, Seconds(11), "no duration"},
        {{playing, std::nullopt, Seconds(60)}, 1000ms, std::nullopt, "no position"},
        {{Playback::paused, Seconds(10), Seconds(60)}, 5000ms, Seconds(10), "paused"},
        {{Playback::buffering, Seconds(10), Seconds(60)}, 5000ms, Seconds(10), "buffering"},
        {{std::nullopt, Seconds(10), Seconds(60)}, 5000ms, Seconds(10), "no state"},
    };
    for (const Case& c : cases) {
        const MediaStatusSnapshot estimate = estimated_media_status(c.reported, c.elapsed);
        EXPECT_EQ(estimate.position, c.expected_time) << c.what;
        EXPECT_EQ(estimate.playback, c.reported.playback);
        EXPECT_EQ(estimate.duration, c.reported.duration);
    }
}

// Receivers stay quiet while a movie simply plays; the position must still
// move between their reports, and the sender asks again now and then.
TEST(CastSession, APlayingMoviesPositionMovesBetweenReportsAndIsAskedForAgain)
{
    // The peer reports the position once, in its answer to LOAD. Later status requests get no
    // reply, so movement after that can only be the session's own estimate.
    FakeCastPeer peer{[](FakeCastPeer& p, const Received& r) {
        const QString type = type_of(r);
        const qint64 id = r.payload.value("requestId").toInteger();
        QJsonObject status{
            {"applications",
             QJsonArray{QJsonObject{{"appId", "CC1AD845"}, {"transportId", "web-5"}, {"sessionId", "s-1"}}}}};
        if (r.name_space == cast_ns::receiver && type == "GET_STATUS")
            p.send(cast_ns::receiver, "receiver-0", receiver_status(id, status));
        else if (type == "LOAD")
            p.send(cast_ns::media, "web-5",
                   {{"type", "MEDIA_STATUS"},
                    {"requestId", id},
                    {"status", QJsonArray{QJsonObject{{"mediaSessionId", 7},
                                                      {"playerState", "PLAYING"},
                                                      {"currentTime", 20.0},
                                                      {"media", QJsonObject{{"duration", 600.0}}}}}}});
    }};
    CastSessionTiming timing;
    timing.ping_interval = 200ms;
    timing.media_refresh_interval = 200ms;
    CastSession session("127.0.0.1", peer.port(), timing);
    session.wait_ready(10s);
    session.block_until_active(session.load(movie_at("http://127.0.0.1:1/media")), 10s);

    const double first = session.media_status()->position.value().count();
    // sleep_for() does not return early, so the position gains at least about 0.3 s; the check
    // asks for more than 0.2. The upper bound of 5 s is loose to allow for a slow machine.
    std::this_thread::sleep_for(300ms);
    const double later = session.media_status()->position.value().count();
    EXPECT_GE(first, 20.0);
    EXPECT_GT(later, first + 0.2);
    EXPECT_LT(later, first + 5.0);

    ASSERT_TRUE(eventually([&] {
        for (const auto& r : peer.received())
            if (r.name_space == cast_ns::media && type_of(r) == "GET_STATUS" &&
                r.payload.value("mediaSessionId").toInteger() == 7)
                return true;
        return false;
    }));
}

namespace {

// The idle reason is left out when empty, as for a session still in progress. No media description
// is included, so a status built here carries no duration.
QJsonObject media_status_of(qint64 request_id, qint64 session, const QString& state, const QString& idle_reason = {})
{
    QJsonObject entry{{"mediaSessionId", session}, {"playerState", state}, {"currentTime", 7.0}};
    if (!idle_reason.isEmpty())
        entry["idleReason"] = idle_reason;
    return {{"type", "MEDIA_STATUS"}, {"requestId", request_id}, {"status", QJsonArray{entry}}};
}

// An empty result means that the load was taken up; otherwise the text is what the caller of
// block_until_active() would be told.
QString failure_of(CastSession& session, std::uint64_t load, CastSession::Duration timeout)
{
    try {
        session.block_until_active(load, timeout);
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

TEST(CastSession, HowTheLoadedMovieEndedIsKeptUntilTheNextLoad)
{
    struct Case {
        const char* name;
        qint64 ending_session;  // 3 is the loaded movie's session, 2 the one before it
        const char* reason;
        std::optional<IdleReason> expected;
    };
    // A reason the program does not know still counts as an ending and maps to other. An ending
    // reported for session 2 does not belong to the loaded movie, so it leaves no reason behind.
    const Case cases[] = {
        {"finished", 3, "FINISHED", IdleReason::finished},
        {"error", 3, "ERROR", IdleReason::error},
        {"stopped elsewhere", 3, "CANCELLED", IdleReason::cancelled},
        {"replaced by another sender", 3, "INTERRUPTED", IdleReason::interrupted},
        {"a reason this program does not know", 3, "DREAMING", IdleReason::other},
        {"the earlier movie's end", 2, "CANCELLED", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCastPeer peer{WellBehavedDevice{}};
        CastSession session("127.0.0.1", peer.port());
        session.wait_ready(10s);
        session.block_until_active(session.load(movie_at("http://127.0.0.1:1/media")), 10s);
        ASSERT_EQ(session.media_status()->idle_reason, std::nullopt);

        peer.send(cast_ns::media, "web-5", media_status_of(0, c.ending_session, "IDLE", c.reason));
        // Another sender's movie takes over, then the list empties.
        peer.send(cast_ns::media, "web-5", media_status_of(0, 9, "PLAYING"));
        // An empty list carries no reason of its own, so it must not wipe out one that was
        // recorded earlier.
        peer.send(cast_ns::media, "web-5", {{"type", "MEDIA_STATUS"}, {"requestId", 0}, {"status", QJsonArray{}}});
        ASSERT_TRUE(eventually([&] { return session.media_status()->playback == Playback::idle; }));
        EXPECT_EQ(session.media_status()->idle_reason, c.expected);

        session.load(movie_at("http://127.0.0.1:1/media"));
        // Checked without waiting for the device, so load() itself has to clear the old reason.
        EXPECT_EQ(session.media_status()->idle_reason, std::nullopt);
    }
}

TEST(CastSession, AMediaAppClosedOnTheTvIsReportedAndTheNextLoadLaunchesItAgain)
{
    FakeCastPeer peer{WellBehavedDevice{}};
    CastSession session("127.0.0.1", peer.port());
    session.wait_ready(10s);
    session.block_until_active(session.load(movie_at("http://127.0.0.1:1/media")), 10s);
    ASSERT_FALSE(session.device_status()->media_app_closed);

    // What a TV does when the user opens another app.
    peer.send(cast_ns::connection, "web-5", {{"type", "CLOSE"}});
    peer.send(cast_ns::receiver, "receiver-0",
              receiver_status(
                  0, {{"applications", QJsonArray{QJsonObject{
                                           {"appId", "233637DE"}, {"transportId", "yt-1"}, {"sessionId", "s-9"}}}}}));
    ASSERT_TRUE(eventually([&] { return session.device_status()->media_app_closed; }));
    // No media status said so: playback is set to idle because the app that was playing is gone.
    EXPECT_EQ(session.media_status()->playback, Playback::idle);
    // Closing the app leaves the connection to the TV up, so the same session can launch it again
    // below.
    EXPECT_FALSE(session.device_status()->connection_lost);

    session.block_until_active(session.load(movie_at("http://127.0.0.1:1/media")), 10s);
    EXPECT_FALSE(session.device_status()->media_app_closed);
    int launches = 0;
    // The comparison adds 1 for a match and 0 otherwise. Two are expected, one before each load.
    for (const auto& r : peer.received())
        launches += type_of(r) == "LAUNCH";
    EXPECT_EQ(launches, 2);
}

TEST(CastSession, ALaunchNeverAnsweredFailsItsLoadAndTheNextLoadLaunchesAgain)
{
    WellBehavedDevice device;
    // Shared because the handler works on its own copy of the captures, and atomic because the
    // test reads the count while the peer may still be handling messages.
    auto launches = std::make_shared<std::atomic<int>>(0);
    // Needs mutable because the captured device changes its own state when it is called.
    FakeCastPeer peer{[device, launches](FakeCastPeer& p, const Received& r) mutable {
        if (type_of(r) == "LAUNCH" && ++*launches == 1)
            return;  // the first one is lost
        device(p, r);
    }};
    CastSession session("127.0.0.1", peer.port());
    session.wait_ready(10s);
    // The text names the step that hung: the media player did not open, as opposed to a movie that
    // did not start.
    EXPECT_TRUE(failure_of(session, session.load(movie_at("http://127.0.0.1:1/media")), 500ms)
                    .contains("did not open its media player"));

    // The second load has to send a LAUNCH of its own. Waiting for an answer to the lost one would
    // use up the 10 seconds and fail too.
    EXPECT_EQ(failure_of(session, session.load(movie_at("http://127.0.0.1:1/media")), 10s), QString());
    EXPECT_EQ(launches->load(), 2);
    EXPECT_TRUE(peer.wait_for("LOAD"));
}

TEST(CastSession, ALoadTheTvNeverTakesUpFailsOnceTheWaitEnds)
{
    // What the TV does with the LOAD, whether that settles the load, and
    // the failure expected (none: the TV has acknowledged the movie).
    struct Case {
        const char* name;
        std::function<void(FakeCastPeer&, qint64 request_id)> on_load;
        bool settles;
        QString failure;
    };
    // A status nobody asked for, with id 0, settles the load when it shows a session that is new
    // since the load, even one still buffering. Id 77 marks an answer to some other request, so
    // that status is not taken as the load's, although it says PLAYING.
    const Case cases[] = {
        {"no answer, no session", [](FakeCastPeer&, qint64) {}, false,
         QStringLiteral("The TV did not start the movie. Check that it can reach this computer \u2014 a firewall "
                        "may be blocking the media server's port (8123).")},
        {"a new session buffering, no answer",
         [](FakeCastPeer& p, qint64) { p.send(cast_ns::media, "web-5", media_status_of(0, 4, "BUFFERING")); }, true,
         QString()},
        {"a new session that failed",
         [](FakeCastPeer& p, qint64) { p.send(cast_ns::media, "web-5", media_status_of(0, 4, "IDLE", "ERROR")); }, true,
         QStringLiteral("The TV could not play the movie: it could not fetch or decode it.")},
        {"a session described in a reply to another request",
         [](FakeCastPeer& p, qint64) { p.send(cast_ns::media, "web-5", media_status_of(77, 4, "PLAYING")); }, false,
         QStringLiteral("The TV did not start the movie. Check that it can reach this computer \u2014 a firewall "
                        "may be blocking the media server's port (8123).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WellBehavedDevice device;
        FakeCastPeer peer{[device, on_load = c.on_load](FakeCastPeer& p, const Received& r) mutable {
            if (type_of(r) == "LOAD")
                on_load(p, r.payload.value("requestId").toInteger());
            else
                device(p, r);
        }};
        CastSession session("127.0.0.1", peer.port());
        session.wait_ready(10s);
        // The port in this address is the one that the expected failure text names.
        const auto load = session.load(movie_at("http://127.0.0.1:8123/media"));
        // The launch, the connection to the media app and the LOAD take
        // their time; only then does the TV's silence count.
        ASSERT_TRUE(peer.wait_for("LOAD", event_limit));
        // Cases that settle return early, so their 30 seconds are just room for a slow machine.
        // The others have to run out the full wait, which is kept at one second.
        EXPECT_EQ(failure_of(session, load, c.settles ? CastSession::Duration(30s) : CastSession::Duration(1s)),
                  c.failure);
    }
}

namespace {

// Unlike failure_of(), this tells a cancelled wait from a failed one; the handler for cancellation
// comes first so that it is the one that catches it.
QString outcome_of(CastSession& session, std::uint64_t load, CastSession::Duration timeout, StopToken stop = {})
{
    try {
        session.block_until_active(load, timeout, std::move(stop));
    } catch (const OperationCancelled&) {
        return QStringLiteral("cancelled");
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Filters by the media namespace because the session id in the payload is what matters here: it
// tells which movie was stopped.
std::vector<qint64> stops_sent(const FakeCastPeer& peer)
{
    std::vector<qint64> sessions;
    for (const auto& r : peer.received())
        if (r.name_space == cast_ns::media && type_of(r) == "STOP")
            sessions.push_back(r.payload.value("mediaSessionId").toInteger());
    return sessions;
}

}  // namespace

TEST(CastSession, StopWithdrawsALoadTheTvHasNotTakenUp)
{
    // A TV waking from standby: its answer to the step named comes only once
    // the test lets it, after Stop.
    for (const char* held : {"LAUNCH", "LOAD"}) {
        SCOPED_TRACE(held);
        WellBehavedDevice device;
        auto release = std::make_shared<std::promise<void>>();
        // A shared future can be copied into the handler and waited on more than once; a plain one
        // can only be moved.
        auto released = release->get_future().share();
        FakeCastPeer peer{[device, held, released](FakeCastPeer& p, const Received& r) mutable {
            // This blocks the handler inside the peer, so later messages are not answered until
            // the test releases it.
            if (type_of(r) == held)
                released.wait();
            if (type_of(r) == "LOAD") {
                // The TV carries the LOAD out all the same.
                p.send(cast_ns::media, "web-5",
                       media_status_of(r.payload.value("requestId").toInteger(), 4, "PLAYING"));
                return;
            }
            device(p, r);
        }};
        CastSession session("127.0.0.1", peer.port());
        session.wait_ready(10s);
        const auto load = session.load(movie_at("http://127.0.0.1:1/media"));
        // Makes sure that the held step has reached the TV before Stop is sent. In the LOAD case
        // this is what puts the LOAD on the wire ahead of the Stop.
        ASSERT_TRUE(peer.wait_for(held));
        StopSource stop;
        std::thread waiter(
            [&] { EXPECT_EQ(outcome_of(session, load, 20s, stop.get_token()), QStringLiteral("cancelled")); });
        // Gives the waiter time to enter its wait, so that the stop request interrupts a wait
        // already in progress.
        std::this_thread::sleep_for(100ms);
        // As the core does it: the wait is cancelled, then the TV told.
        stop.request_stop();
        session.command(media_command::Stop{});
        // Joined before the TV is released, which shows that cancelling does not depend on an
        // answer from it.
        waiter.join();
        release->set_value();
        if (QString(held) == "LAUNCH") {
            // An absence cannot be waited for, so the released LAUNCH gets a second in which a
            // LOAD sent by mistake would arrive.
            std::this_thread::sleep_for(1s);
            for (const auto& r : peer.received())
                EXPECT_NE(type_of(r), "LOAD") << "a LOAD reached the TV after Stop";
        } else {
            // Sent before Stop: its session is stopped as soon as it is known.
            ASSERT_TRUE(eventually([&] { return !stops_sent(peer).empty(); }));
            // Exactly one STOP, aimed at session 4, whose id became known from the late answer to
            // the LOAD.
            EXPECT_EQ(stops_sent(peer), std::vector<qint64>{4});
        }
    }
}

TEST(CastSession, AnOlderWaitEndsWithoutSettlingTheNewerLoad)
{
    WellBehavedDevice device;
    auto loads = std::make_shared<std::atomic<int>>(0);
    FakeCastPeer peer{[device, loads](FakeCastPeer& p, const Received& r) mutable {
        if (type_of(r) == "LOAD") {
            if (++*loads == 1)
                return;                          // a slow TV: the first LOAD is still pending...
            // The older wait has about 400 ms left when the second load is made, so this delay of
            // 800 ms makes its deadline fall while the second load is still pending.
            std::this_thread::sleep_for(800ms);  // ...and the second takes its time
        }
        device(p, r);
    }};
    CastSession session("127.0.0.1", peer.port());
    session.wait_ready(10s);
    const auto first = session.load(movie_at("http://127.0.0.1:1/a"));
    QString older;
    std::thread waiter([&] { older = outcome_of(session, first, 500ms); });
    // Lets the older wait begin before the next load replaces the one it is waiting for.
    std::this_thread::sleep_for(100ms);
    const auto second = session.load(movie_at("http://127.0.0.1:1/b"));
    waiter.join();
    // Being replaced counts as cancelled and not as a failure of the TV. The string is written by
    // the other thread, so it is read only after the join.
    EXPECT_EQ(older, QStringLiteral("cancelled"));
    EXPECT_EQ(outcome_of(session, second, 10s), QString()) << "the newer load was failed by the older wait";
}

TEST(CastSession, AConnectionThatIsNeverAnsweredIsNoConnection)
{
    // The connection itself succeeds here; what is missing is the receiver status that
    // wait_ready() needs before it counts the device as connected.
    FakeCastPeer peer{[](FakeCastPeer&, const Received&) {}};  // never a receiver status
    {
        CastSession session("127.0.0.1", peer.port());
        try {
            session.wait_ready(500ms);
            ADD_FAILURE() << "counted as connected";
        } catch (const OperationCancelled&) {
            ADD_FAILURE() << "not cancelled";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Could not connect to the Cast device: the device did not answer in time");
        }
    }
    FakeCastPeer second{[](FakeCastPeer&, const Received&) {}};
    CastSession session("127.0.0.1", second.port());
    StopSource stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(session.wait_ready(30s, stop.get_token()), OperationCancelled);
    // The stop request comes after 100 ms and the timeout is 30 s, so ending within 10 s shows
    // that the request ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    canceller.join();
}
