// The simulator's own promises that the integration tests lean on, checked
// with a bare Cast channel over loopback (no mDNS, no namespace needed).

#include "sim_process.h"

#include "cast_json.h"
#include "cast_namespaces.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <QJsonArray>

#include <array>
#include <chrono>
#include <deque>

namespace reelhome {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::SimLog;
using testing::SimProcess;

// A blocking Cast client for one TLS connection. Reads have no time limit, so call receive only
// when a reply is due.
class SimChannel {
public:
    // Connects TCP first and then does the TLS handshake, so a constructed channel is ready for
    // messages; a failure in either step throws.
    explicit SimChannel(int port) : _tls(asio::ssl::context::tls_client), _stream(_io, _tls)
    {
        // The simulator's certificate is self-signed, like a real receiver's.
        _stream.set_verify_mode(asio::ssl::verify_none);
        // The cast is needed because brace initialization does not allow narrowing an int to the
        // port type.
        _stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        _stream.handshake(asio::ssl::stream_base::client);
    }

    void send(const QString& destination, const QString& name_space, const QJsonObject& payload)
    {
        asio::write(_stream, asio::buffer(encode_frame(
                                 make_json_message(cast_ns::default_sender_id, destination, name_space, payload))));
    }

    // Skips encode_frame, so a test can send bytes that form no valid frame.
    void send_raw(const std::string& bytes) { asio::write(_stream, asio::buffer(bytes)); }

    // The next message; throws when the simulator closes the connection.
    QJsonObject receive()
    {
        // One read may end inside a frame, which yields no message and makes the loop read on, or
        // carry several, which stay queued for later calls.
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

    // Blocks until data or an error arrives. The error_code overload keeps a hang-up from
    // throwing; received data gives false and is not passed to the decoder.
    bool closed_by_peer()
    {
        boost::system::error_code ec;
        std::array<char, 256> buffer{};
        _stream.read_some(asio::buffer(buffer), ec);
        return ec.failed();
    }

private:
    // The context objects must stay declared before the stream, which is built from them and has
    // to be destroyed first.
    asio::io_context _io;
    asio::ssl::context _tls;
    asio::ssl::stream<asio::ip::tcp::socket> _stream;
    FrameDecoder _decoder;
    std::deque<QJsonObject> _pending;
};

// Starts a fresh simulator that listens on loopback only and does not announce itself; the extra
// arguments come after the fixed ones.
SimProcess start_quiet_sim(const QStringList& extra = {})
{
    return SimProcess(
        QStringLiteral(REELHOME_SIM_BINARY),
        {QStringLiteral("Bench"),
         QStringLiteral("Chromecast"),
         {},
         QStringList{QStringLiteral("--no-announce"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")} + extra});
}

TEST(SimProtocol, AnswersOnlyOpenChannelsAndRejectsUnknownMediaSessions)
{
    SimProcess sim = start_quiet_sim({QStringLiteral("--volume"), QStringLiteral("0.3")});
    SimChannel channel(sim.port());

    // Nothing is answered before CONNECT; the GET_STATUS after it is.
    channel.send(cast_ns::platform_receiver_id, cast_ns::receiver, {{"type", "GET_STATUS"}, {"requestId", 1}});
    channel.send(cast_ns::platform_receiver_id, cast_ns::connection, {{"type", "CONNECT"}});
    channel.send(cast_ns::platform_receiver_id, cast_ns::receiver, {{"type", "GET_STATUS"}, {"requestId", 2}});
    // Replies come in order, so a first reply with requestId 2 shows that request 1, sent before
    // CONNECT, was dropped.
    QJsonObject status = channel.receive();
    EXPECT_EQ(status.value("type").toString(), QStringLiteral("RECEIVER_STATUS"));
    EXPECT_EQ(status.value("requestId").toInt(), 2);
    EXPECT_EQ(status.value("status").toObject().value("volume").toObject().value("level").toDouble(), 0.3);

    channel.send(cast_ns::platform_receiver_id, cast_ns::receiver,
                 {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}, {"requestId", 3}});
    const QJsonObject launched = channel.receive();
    const QJsonObject app = launched.value("status").toObject().value("applications").toArray().at(0).toObject();
    const QString transport = app.value("transportId").toString();
    // If the launch reply lists no application, the lookups above yield empty values instead of
    // failing, and this check catches it.
    ASSERT_FALSE(transport.isEmpty());

    // The launched app is a destination of its own and needs its own CONNECT, apart from the one
    // sent to the platform receiver.
    channel.send(transport, cast_ns::connection, {{"type", "CONNECT"}});
    // No LOAD was sent, so no media session exists and the id 7 cannot match one.
    channel.send(transport, cast_ns::media, {{"type", "PLAY"}, {"mediaSessionId", 7}, {"requestId", 4}});
    const QJsonObject refused = channel.receive();
    EXPECT_EQ(refused.value("type").toString(), QStringLiteral("INVALID_REQUEST"));
    EXPECT_EQ(refused.value("requestId").toInt(), 4);

    channel.send(cast_ns::platform_receiver_id, cast_ns::heartbeat, {{"type", "PING"}});
    EXPECT_EQ(channel.receive().value("type").toString(), QStringLiteral("PONG"));
}

TEST(SimProtocol, MalformedFrameFromTheSenderEndsTheConnection)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The explicit lengths matter: the second string begins with a zero byte and would otherwise
    // come out empty. The first case sends only a length, so it must be rejected without waiting
    // for a body; in the second the length fits the four bytes that follow, so the body itself is
    // at fault.
    const Case cases[] = {
        {"length beyond the 64 KiB limit", std::string("\x7f\xff\xff\xff", 4)},
        {"body that is no Cast message", std::string("\x00\x00\x00\x04\xff\xff\xff\xff", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator per case starts a new log, so the malformed event found below belongs to
        // this case.
        SimProcess sim = start_quiet_sim();
        SimChannel channel(sim.port());
        channel.send_raw(c.bytes);
        EXPECT_TRUE(channel.closed_by_peer());
        EXPECT_TRUE(sim.log().wait_for(SimLog::event(QStringLiteral("malformed")), 5s));
    }
}

}  // namespace
}  // namespace reelhome
