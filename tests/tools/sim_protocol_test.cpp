// The simulator's own promises that the integration tests lean on, checked
// with a bare Cast channel over loopback (no mDNS, no namespace needed).

#include "support/simulated_tv.h"
#include "support/test_file_server.h"

#include "base/child_process.h"
#include "cast/cast_json.h"
#include "cast/cast_namespaces.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <set>

namespace reelhome {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using sim::DecoderSet;
using sim::Fault;
using sim::FaultChange;
using sim::ReceiverKind;
using testing::SimLog;
using testing::SimulatedTv;
using testing::TestFileServer;

// The sender's end of one Cast connection, with blocking calls. Once constructed, the TLS
// handshake is done, but the Cast CONNECT is left to the test. Reads have no time limit, so where
// an answer might not come, tests wait for it in the simulator's log first and only then call
// receive().
class SimChannel {
public:
    explicit SimChannel(int port) : _tls(asio::ssl::context::tls_client), _stream(_io, _tls)
    {
        // The simulator's certificate is self-signed, like a real receiver's.
        _stream.set_verify_mode(asio::ssl::verify_none);
        // The cast is needed because the braces do not allow an int variable to narrow to a port
        // number.
        _stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        _stream.handshake(asio::ssl::stream_base::client);
    }

    void send(const QString& destination, const QString& name_space, const QJsonObject& payload)
    {
        // asio::buffer() only points at the encoded frame. The temporary lives until the end of
        // this statement, and write() does not return before all of it is written, so the bytes
        // outlast their use.
        asio::write(_stream, asio::buffer(encode_frame(
                                 make_json_message(cast_ns::default_sender_id, destination, name_space, payload))));
    }

    // Sends the bytes as they are, without framing them, which allows both broken frames and
    // several good ones in a single write.
    void send_raw(const std::string& bytes) { asio::write(_stream, asio::buffer(bytes)); }

    // The next message; throws when the simulator closes the connection.
    QJsonObject receive()
    {
        // One read may bring part of a frame or several frames. The loop reads on until at least
        // one message is complete; the others wait in _pending, and later calls hand them out in
        // order without touching the socket.
        while (_pending.empty()) {
            std::array<char, 4096> buffer{};
            const std::size_t n = _stream.read_some(asio::buffer(buffer));
            for (CastMessage& message : _decoder.feed(std::string_view(buffer.data(), n)))
                _pending.push_back(read_json_payload(message));
        }
        QJsonObject next = _pending.front();
        _pending.pop_front();
        return next;
    }

    // Blocks until data or an error arrives. Any error counts as closed, and any data as still
    // open. Data read here does not reach the decoder, so receive() cannot be relied on
    // afterwards.
    bool closed_by_peer()
    {
        boost::system::error_code ec;
        std::array<char, 256> buffer{};
        _stream.read_some(asio::buffer(buffer), ec);
        return ec.failed();
    }

private:
    // The order of these members matters: _stream is built from _io and _tls, so both must be
    // declared before it, and they are then destroyed after it.
    asio::io_context _io;
    asio::ssl::context _tls;
    asio::ssl::stream<asio::ip::tcp::socket> _stream;
    FrameDecoder _decoder;
    std::deque<QJsonObject> _pending;
};

SimulatedTv::Config quiet_sim()
{
    return {.name = QStringLiteral("Bench"), .loopback = true};
}

// One frame as the sender would write it; several joined go out in one
// write, so the simulator reads them at one moment.
std::string frame(const QString& destination, const QString& name_space, const QJsonObject& payload)
{
    return encode_frame(make_json_message(cast_ns::default_sender_id, destination, name_space, payload));
}

// The simulator's log entry for a message it sent (no request id reads as 0).
SimLog::Predicate sent(const QString& type, int request_id)
{
    // Captures by value, because the predicate is used after sent() has returned and its
    // parameters are gone.
    return [=](const QJsonObject& event) {
        const QJsonObject payload = event.value("payload").toObject();
        return event.value("event").toString() == QLatin1String("sent") && payload.value("type").toString() == type &&
               payload.value("requestId").toInt() == request_id;
    };
}

QJsonArray applications(const QJsonObject& receiver_status)
{
    // A missing key reads as an empty object or array, so a status without an application list
    // gives the same result as one with an empty list.
    return receiver_status.value("status").toObject().value("applications").toArray();
}

TEST(SimProtocol, AnswersOnlyOpenChannelsAndRejectsUnknownMediaSessions)
{
    SimulatedTv sim({.name = QStringLiteral("Bench"),
                     .loopback = true,
                     .extra_arguments = {QStringLiteral("--volume"), QStringLiteral("0.3")}});
    // One connection serves the whole test, and each receive() takes the next message. An
    // unexpected extra message would therefore show up as a wrong type or request id in the check
    // that follows it.
    SimChannel channel(sim.port());

    // Nothing is answered before CONNECT; the GET_STATUS after it is.
    channel.send(cast_ns::platform_receiver_id, cast_ns::receiver, {{"type", "GET_STATUS"}, {"requestId", 1}});
    channel.send(cast_ns::platform_receiver_id, cast_ns::connection, {{"type", "CONNECT"}});
    channel.send(cast_ns::platform_receiver_id, cast_ns::receiver, {{"type", "GET_STATUS"}, {"requestId", 2}});
    QJsonObject status = channel.receive();
    EXPECT_EQ(status.value("type").toString(), QStringLiteral("RECEIVER_STATUS"));
    // An answer to the first GET_STATUS would have arrived before this one and carried id 1.
    EXPECT_EQ(status.value("requestId").toInt(), 2);
    EXPECT_EQ(status.value("status").toObject().value("volume").toObject().value("level").toDouble(), 0.3);

    channel.send(cast_ns::platform_receiver_id, cast_ns::receiver,
                 {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}, {"requestId", 3}});
    const QJsonObject launched = channel.receive();
    // at(0) of an empty array gives an undefined value, which turns into an empty object and an
    // empty transportId. A failed launch therefore ends at the ASSERT below instead of in a bad
    // access.
    const QJsonObject app = launched.value("status").toObject().value("applications").toArray().at(0).toObject();
    const QString transport = app.value("transportId").toString();
    ASSERT_FALSE(transport.isEmpty());

    // The app is a destination of its own, so it needs its own CONNECT besides the one sent to the
    // platform receiver.
    channel.send(transport, cast_ns::connection, {{"type", "CONNECT"}});
    // Nothing has been loaded, so no media session exists and 7 is bound to be unknown. The
    // refusal must carry the id of this request, 4.
    channel.send(transport, cast_ns::media, {{"type", "PLAY"}, {"mediaSessionId", 7}, {"requestId", 4}});
    const QJsonObject refused = channel.receive();
    EXPECT_EQ(refused.value("type").toString(), QStringLiteral("INVALID_REQUEST"));
    EXPECT_EQ(refused.value("requestId").toInt(), 4);

    // The PONG shows that the refused PLAY did not end the connection.
    channel.send(cast_ns::platform_receiver_id, cast_ns::heartbeat, {{"type", "PING"}});
    EXPECT_EQ(channel.receive().value("type").toString(), QStringLiteral("PONG"));
}

TEST(SimProtocol, MalformedFrameFromTheSenderEndsTheConnection)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The lengths are given because the bytes contain zeros; without them the second string would
    // stop at its first byte and be empty. A frame starts with four bytes of length, highest
    // first: 7f ff ff ff announces 2147483647 bytes, far above 65536, while 00 00 00 04 matches
    // the four bytes behind it, which then fail to parse.
    const Case cases[] = {
        {"length beyond the 64 KiB limit", std::string("\x7f\xff\xff\xff", 4)},
        {"body that is no Cast message", std::string("\x00\x00\x00\x04\xff\xff\xff\xff", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each case keeps the log clean: a "malformed" entry from the case
        // before would satisfy the wait below.
        SimulatedTv sim(quiet_sim());
        SimChannel channel(sim.port());
        channel.send_raw(c.bytes);
        // For the first case no body is ever sent, so the simulator has to hang up on the length
        // alone.
        EXPECT_TRUE(channel.closed_by_peer());
        EXPECT_TRUE(sim.log().wait_for(SimLog::event(QStringLiteral("malformed")), 5s));
    }
}

TEST(SimProtocol, WakingTvAnswersOnTheReceiverChannelLateAndInOrder)
{
    SimulatedTv sim({.name = QStringLiteral("Bench"), .loopback = true, .faults = {{Fault::wake_delay, 1s}}});
    SimChannel channel(sim.port());

    // Taken before the write, so that the time measured below cannot come out shorter than the
    // delay itself.
    const auto asked = std::chrono::steady_clock::now();
    // All four frames go out in one write, with the PING last. Its PONG can then come first only
    // by overtaking the two answers that are held back.
    channel.send_raw(
        frame(cast_ns::platform_receiver_id, cast_ns::connection, {{"type", "CONNECT"}}) +
        frame(cast_ns::platform_receiver_id, cast_ns::receiver, {{"type", "GET_STATUS"}, {"requestId", 1}}) +
        frame(cast_ns::platform_receiver_id, cast_ns::receiver,
              {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}, {"requestId", 2}}) +
        frame(cast_ns::platform_receiver_id, cast_ns::heartbeat, {{"type", "PING"}}));

    // The heartbeat is not held back; the receiver's answers follow in the
    // order asked, and the app starts only with the answer to its LAUNCH.
    EXPECT_EQ(channel.receive().value("type").toString(), QStringLiteral("PONG"));
    // Waits in the log because receive() would block without end if the answer never came.
    ASSERT_TRUE(sim.log().wait_for(sent(QStringLiteral("RECEIVER_STATUS"), 1), 10s));
    const QJsonObject status = channel.receive();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(status.value("requestId").toInt(), 1);
    // The LAUNCH was sent in the same write as this request, so an app started on arrival instead
    // of with its answer would already be listed here.
    EXPECT_TRUE(applications(status).isEmpty());
    const QJsonObject launched = channel.receive();
    EXPECT_EQ(launched.value("requestId").toInt(), 2);
    EXPECT_EQ(applications(launched).size(), 1);
}

TEST(SimProtocol, WakeDelayFromTheControlFileClosesTheAppAndZeroTurnsItOff)
{
    SimulatedTv sim(quiet_sim());
    SimChannel channel(sim.port());
    channel.send_raw(frame(cast_ns::platform_receiver_id, cast_ns::connection, {{"type", "CONNECT"}}) +
                     frame(cast_ns::platform_receiver_id, cast_ns::receiver,
                           {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}, {"requestId", 1}}));
    const QString transport = applications(channel.receive()).at(0).toObject().value("transportId").toString();
    ASSERT_FALSE(transport.isEmpty());
    channel.send(transport, cast_ns::connection, {{"type", "CONNECT"}});
    // The app's channel must be open before the TV goes to standby.
    ASSERT_TRUE(sim.log().wait_for(
        [&](const QJsonObject& event) {
            // Only the CONNECT above has been sent to the transport id, so a message with this
            // destination has to be that one.
            return event.value("event").toString() == QLatin1String("message") &&
                   event.value("destination").toString() == transport;
        },
        5s));

    // This goes through the control file and not through the channel, so what the simulator does
    // next arrives without a request, which is why the log is searched for request id 0.
    sim.set(Fault::wake_delay, 1s);
    // CLOSE comes at once, the status that no longer lists the app a wake
    // delay later.
    const auto close_sent = sim.log().wait_for(sent(QStringLiteral("CLOSE"), 0), 5s);
    ASSERT_TRUE(close_sent);
    EXPECT_EQ(channel.receive().value("type").toString(), QStringLiteral("CLOSE"));
    // The 10 s are only an upper limit for the wait; the delay itself is checked below, from the
    // times in the log.
    const auto status_sent = sim.log().wait_for(sent(QStringLiteral("RECEIVER_STATUS"), 0), 10s);
    ASSERT_TRUE(status_sent);
    const QJsonObject closed = channel.receive();
    EXPECT_EQ(closed.value("type").toString(), QStringLiteral("RECEIVER_STATUS"));
    EXPECT_TRUE(applications(closed).isEmpty());
    // The log's times are milliseconds of the wall clock.
    EXPECT_GE(status_sent->value("time").toDouble() - close_sent->value("time").toDouble(), 0.99);

    sim.set(Fault::wake_delay, 0s);
    // The control file and the channel are separate ways in, so nothing orders them. Without this
    // wait the GET_STATUS could be read while the old delay still holds.
    ASSERT_TRUE(sim.log().wait_for(
        [](const QJsonObject& event) {
            return event.value("command").toString() == sim::control_line({Fault::wake_delay, 0s});
        },
        5s));
    // The order of the answers proves the delay is off without timing anything: under a delay the
    // PONG would come first, as in the test above, and now the status does.
    channel.send_raw(
        frame(cast_ns::platform_receiver_id, cast_ns::receiver, {{"type", "GET_STATUS"}, {"requestId", 2}}) +
        frame(cast_ns::platform_receiver_id, cast_ns::heartbeat, {{"type", "PING"}}));
    EXPECT_EQ(channel.receive().value("requestId").toInt(), 2);
    EXPECT_EQ(channel.receive().value("type").toString(), QStringLiteral("PONG"));
}

// How a test movie's picture is made: ffmpeg's test picture at `size` for
// `seconds`, encoded by `video`.
struct TestPicture {
    // Size and seconds are pasted into ffmpeg's source description, which by default reads
    // testsrc2=size=160x90:rate=10:duration=2. That makes 20 frames.
    const char* size = "160x90";
    int seconds = 2;
    std::vector<std::string> video = {"-c:v", "libx264", "-preset", "ultrafast"};
};

// The picture with ffmpeg's tone beside it, written by `format` to `output`.
void make_movie(const QString& output, const std::vector<std::string>& format, const TestPicture& picture = {})
{
    // Empty if ffmpeg is not installed, so callers check for it and skip before they get here.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const std::string seconds = std::to_string(picture.seconds);
    std::vector<std::string> argv{ffmpeg.toStdString(),
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  std::string("testsrc2=size=") + picture.size + ":rate=10:duration=" + seconds,
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=sample_rate=48000:duration=" + seconds};
    // ffmpeg applies options to the file named after them, so these must follow both inputs and
    // the output name must come last.
    argv.insert(argv.end(), picture.video.begin(), picture.video.end());
    argv.insert(argv.end(), format.begin(), format.end());
    argv.push_back(QFile::encodeName(output).toStdString());
    const ProcessResult made = run_process(argv, 120s);
    // A failed ASSERT leaves only this function, not the test that called it. Callers have to ask
    // HasFatalFailure() before they use the file.
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
}

// A file that cannot be opened reads as empty, the same as a file with nothing in it.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The safe decoder set: a direct-play file the TV cannot decode fails its
// LOAD; an HLS stream starts and then ends in an error, as a player that
// took the playlist does when its decoder gives up.
TEST(SimProtocol, MediaOutsideTheDecodersFailsAsOnARealTv)
{
    // ffmpeg makes the films here, while ffprobe is what the simulator judges them with, so the
    // test needs both.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "FFmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestFileServer files;
    make_movie(dir.filePath("aac.mp4"), {"-c:a", "aac", "-movflags", "+faststart"});
    make_movie(dir.filePath("ac3.mp4"), {"-c:a", "ac3", "-movflags", "+faststart"});
    // The film lasts 2 s and -hls_time is 2, so one segment holds all of it and seg_0.ts is the
    // only one to serve.
    make_movie(dir.filePath("index.m3u8"),
               {"-c:a", "ac3", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_playlist_type", "event",
                "-hls_segment_filename", QFile::encodeName(dir.filePath("seg_%d.ts")).toStdString()});
    // One check is enough for the three calls, since a fatal failure stays recorded for the rest
    // of the test.
    ASSERT_FALSE(HasFatalFailure());
    files.add("/aac.mp4", contents(dir.filePath("aac.mp4")), "video/mp4");
    files.add("/ac3.mp4", contents(dir.filePath("ac3.mp4")), "video/mp4");
    // The playlist names its segment relative to itself, so both must be served under /hls/.
    files.add("/hls/index.m3u8", contents(dir.filePath("index.m3u8")), "application/vnd.apple.mpegurl");
    files.add("/hls/seg_0.ts", contents(dir.filePath("seg_0.ts")), "video/mp2t");

    struct Case {
        const char* path;
        const char* content_type;
        const char* answer;      // to the LOAD
        const char* then_state;  // what the next status says, if one follows
        bool decoded;
        std::optional<DecoderSet> decodes = std::nullopt;  // set through the control file first
    };
    // The second and fourth cases load the same file and differ only in the decoder set, which
    // turns LOAD_FAILED into MEDIA_STATUS.
    const Case cases[] = {
        {"/aac.mp4", "video/mp4", "MEDIA_STATUS", nullptr, true},
        {"/ac3.mp4", "video/mp4", "LOAD_FAILED", nullptr, false},
        {"/hls/index.m3u8", "application/vnd.apple.mpegurl", "MEDIA_STATUS", "IDLE", false},
        {"/ac3.mp4", "video/mp4", "MEDIA_STATUS", nullptr, true, DecoderSet::any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) +
                     (c.decodes ? " after decodes " + sim::decoder_set_name(*c.decodes).toStdString() : std::string()));
        // Each case starts its own simulator, so a decoder set chosen in one does not carry over
        // to the next, and the log holds only this case's entries.
        SimulatedTv sim(quiet_sim());
        if (c.decodes) {
            sim.set(Fault::decodes, *c.decodes);
            // Without this wait the LOAD could arrive before the control line is read and be
            // judged by the safe set.
            const auto done = sim.log().wait_for(SimLog::event(QStringLiteral("control")), 5s);
            ASSERT_TRUE(done && done->value("ok").toBool());
        }
        SimChannel channel(sim.port());
        channel.send_raw(
            frame(cast_ns::platform_receiver_id, cast_ns::connection, {{"type", "CONNECT"}}) +
            frame(cast_ns::platform_receiver_id, cast_ns::receiver,
                  {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}, {"requestId", 1}}));
        const QString transport = applications(channel.receive()).at(0).toObject().value("transportId").toString();
        ASSERT_FALSE(transport.isEmpty());
        channel.send_raw(frame(transport, cast_ns::connection, {{"type", "CONNECT"}}) +
                         frame(transport, cast_ns::media,
                               {{"type", "LOAD"},
                                {"requestId", 2},
                                {"media", QJsonObject{{"contentId", files.url(c.path)},
                                                      {"contentType", QString::fromLatin1(c.content_type)}}}}));

        const QJsonObject answer = channel.receive();
        EXPECT_EQ(answer.value("type").toString(), QString::fromLatin1(c.answer));
        EXPECT_EQ(answer.value("requestId").toInt(), 2);
        // The answer to the LOAD is already here, so the log can be searched at once, without
        // waiting for an entry that should not exist.
        if (c.decodes) {
            // `any` runs no ffprobe and judges nothing.
            EXPECT_TRUE(sim.log().events_matching(SimLog::event(QStringLiteral("decode"))).empty());
            continue;
        }
        const auto decode = sim.log().wait_for(SimLog::event(QStringLiteral("decode")), 5s);
        ASSERT_TRUE(decode);
        EXPECT_TRUE(decode->value("judged").toBool());
        EXPECT_EQ(decode->value("ok").toBool(), c.decoded);
        // The picture is H.264 in every case that gets this far, so a refusal must come from the
        // sound, which the reason has to name.
        EXPECT_EQ(decode->value("video").toObject().value("codec").toString(), QStringLiteral("h264"));
        if (!c.decoded) {
            EXPECT_TRUE(decode->value("reason").toString().contains("ac3"));
        }
        // The HLS case passes here too: it reports PLAYING first, although its verdict is already
        // a refusal, and fails only with the next status.
        if (answer.value("type").toString() == QLatin1String("MEDIA_STATUS")) {
            const QJsonObject entry = answer.value("status").toArray().at(0).toObject();
            EXPECT_EQ(entry.value("playerState").toString(), QStringLiteral("PLAYING"));
        }
        if (c.then_state) {
            // From the log first, so a status that never comes fails rather
            // than blocks.
            ASSERT_TRUE(sim.log().wait_for(
                [&](const QJsonObject& event) {
                    // Log entries without a payload or status give an empty player state here, so
                    // they match nothing and need no check of their own.
                    const QJsonArray status = event.value("payload").toObject().value("status").toArray();
                    return event.value("event").toString() == QLatin1String("sent") &&
                           status.at(0).toObject().value("playerState").toString() == QLatin1String(c.then_state);
                },
                10s));
            // The answer to the LOAD has been taken off the channel, so the next message is the
            // status just seen in the log.
            const QJsonObject entry = channel.receive().value("status").toArray().at(0).toObject();
            EXPECT_EQ(entry.value("playerState").toString(), QString::fromLatin1(c.then_state));
            EXPECT_EQ(entry.value("idleReason").toString(), QStringLiteral("ERROR"));
        }
    }
}

}  // namespace
}  // namespace reelhome

namespace reelhome {
namespace {

// A 4 s HEVC film as an encoder makes one: B-frames, a keyframe every 2 s.
void make_hevc(const QString& output, std::vector<std::string> format)
{
    // format is passed by value, so this changes only the function's own copy. The sound is stereo
    // AAC throughout, which leaves the picture as the only thing the kinds can differ on.
    format.insert(format.begin(), {"-c:a", "aac", "-ac", "2"});
    // The -g 20 counts frames: at the 10 a second that make_movie() sets, it is a keyframe at
    // least every 2 s, which lets -hls_time 2 cut the film there.
    make_movie(
        output, format,
        {"320x180",
         4,
         {"-c:v", "libx265", "-preset", "medium", "-g", "20", "-x265-params", "log-level=error", "-tag:v", "hvc1"}});
}

// A kind fetches as itself, announces its model, and decodes HEVC as that
// device does: a Google TV plays it, a 3rd generation shows it black with
// the sound and says nothing; fragmented MP4 the LOAD does not declare
// keeps any of them loading.
TEST(SimProtocol, EachKindFetchesAsItselfAndTakesHevcAsThatDeviceDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "FFmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    make_hevc(dir.filePath("hevc.mp4"), {"-movflags", "+faststart"});
    // With fmp4 segments the decoder setup goes into init.mp4 and not into the segments, so that
    // file has to be served as well.
    make_hevc(dir.filePath("index.m3u8"),
              {"-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_playlist_type", "event", "-hls_segment_type",
               "fmp4", "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename",
               QFile::encodeName(dir.filePath("seg_%d.m4s")).toStdString()});
    ASSERT_FALSE(HasFatalFailure());
    TestFileServer files;
    files.add("/hevc.mp4", contents(dir.filePath("hevc.mp4")), "video/mp4");
    files.add("/hls/index.m3u8", contents(dir.filePath("index.m3u8")), "application/vnd.apple.mpegurl");
    files.add("/hls/init.mp4", contents(dir.filePath("init.mp4")), "video/mp4");
    files.add("/hls/seg_0.m4s", contents(dir.filePath("seg_0.m4s")), "video/iso.segment");
    const QJsonObject fmp4{{"contentId", files.url("/hls/index.m3u8")},
                           {"contentType", "application/vnd.apple.mpegurl"},
                           {"hlsSegmentFormat", "fmp4"},
                           {"hlsVideoSegmentFormat", "fmp4"}};
    // The same address as in fmp4, without the two format fields, so a different outcome can only
    // come from the missing declaration.
    const QJsonObject undeclared{{"contentId", files.url("/hls/index.m3u8")},
                                 {"contentType", "application/vnd.apple.mpegurl"}};
    const QJsonObject direct{{"contentId", files.url("/hevc.mp4")}, {"contentType", "video/mp4"}};

    struct Case {
        ReceiverKind kind;
        QJsonObject media;
        const char* player_state;  // of the answer; none: the LOAD is never answered
        bool black;
    };
    const Case cases[] = {
        {ReceiverKind::google_tv, fmp4, "PLAYING", false},     {ReceiverKind::google_tv, direct, "PLAYING", false},
        {ReceiverKind::gen3, fmp4, "PLAYING", true},           {ReceiverKind::gen3, direct, "PLAYING", true},
        {ReceiverKind::google_tv, undeclared, nullptr, false},
    };
    // The file server lives through all the cases and its set of user agents keeps growing, so the
    // expected set has to grow with it. A kind that comes up twice adds nothing new.
    std::set<QString> agents;
    for (const Case& c : cases) {
        const std::string kind = sim::receiver_kind_name(c.kind).toStdString();
        SCOPED_TRACE(kind + " " + c.media.value("contentId").toString().toStdString() +
                     (c.media.contains("hlsSegmentFormat") ? " declared" : ""));
        SimulatedTv sim({.name = QStringLiteral("Bench"), .loopback = true, .kind = c.kind});
        const auto listening = sim.log().wait_for(SimLog::event(QStringLiteral("listening")), 5s);
        ASSERT_TRUE(listening);
        EXPECT_EQ(listening->value("model").toString(), sim::receiver_model_name(c.kind));
        SimChannel channel(sim.port());
        channel.send_raw(
            frame(cast_ns::platform_receiver_id, cast_ns::connection, {{"type", "CONNECT"}}) +
            frame(cast_ns::platform_receiver_id, cast_ns::receiver,
                  {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}, {"requestId", 1}}));
        const QString transport = applications(channel.receive()).at(0).toObject().value("transportId").toString();
        ASSERT_FALSE(transport.isEmpty());
        channel.send_raw(frame(transport, cast_ns::connection, {{"type", "CONNECT"}}) +
                         frame(transport, cast_ns::media, {{"type", "LOAD"}, {"requestId", 2}, {"media", c.media}}));
        if (!c.player_state) {
            // No answer to the LOAD will come, so the log is the place to learn that it has
            // stalled.
            const auto stalled = sim.log().wait_for(SimLog::event(QStringLiteral("load")), 10s);
            ASSERT_TRUE(stalled);
            EXPECT_TRUE(stalled->value("stalled").toBool());
            const QJsonObject status = channel.receive();
            // Id 0 marks a status sent unasked. It reports BUFFERING and must not be taken for the
            // answer to request 2.
            EXPECT_EQ(status.value("requestId").toInt(), 0);
            EXPECT_EQ(status.value("status").toArray().at(0).toObject().value("playerState").toString(),
                      QStringLiteral("BUFFERING"));
            // That something never happens can only be watched for a limited time; this spends 1.5
            // s on it.
            EXPECT_FALSE(sim.log().wait_for(sent("MEDIA_STATUS", 2), 1500ms));
            continue;
        }
        const QJsonObject answer = channel.receive();
        EXPECT_EQ(answer.value("requestId").toInt(), 2);
        EXPECT_EQ(answer.value("status").toArray().at(0).toObject().value("playerState").toString(),
                  QString::fromLatin1(c.player_state));
        const auto decode = sim.log().wait_for(SimLog::event(QStringLiteral("decode")), 5s);
        ASSERT_TRUE(decode);
        // This holds for the black cases as well: the verdict is ok, and only "picture" tells them
        // apart.
        EXPECT_TRUE(decode->value("ok").toBool());
        EXPECT_EQ(decode->value("video").toObject().value("codec").toString(), QStringLiteral("hevc"));
        // A missing "picture" reads as a null string, which equals QString(), so a kind that shows
        // the film must log no picture value or an empty one.
        EXPECT_EQ(decode->value("picture").toString(), c.black ? QStringLiteral("black") : QString());
        // Black is no error: no IDLE follows, as on the device.
        const auto idle = [](const QJsonObject& event) {
            const QJsonArray status = event.value("payload").toObject().value("status").toArray();
            return event.value("event").toString() == QLatin1String("sent") &&
                   status.at(0).toObject().value("playerState").toString() == QLatin1String("IDLE");
        };
        EXPECT_FALSE(sim.log().wait_for(idle, 1500ms));
        // ffprobe's reads of the direct-play file say the device's name too.
        agents.insert(sim::receiver_user_agent(c.kind));
        // Compares the whole set, so a single request under any other name, from the player or
        // from ffprobe, fails the case.
        EXPECT_EQ(files.user_agents(), agents);
    }
}

}  // namespace
}  // namespace reelhome
