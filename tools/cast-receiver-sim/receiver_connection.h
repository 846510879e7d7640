#pragma once

#include "cast/cast_frame.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QString>

#include <deque>
#include <memory>
#include <set>
#include <string>

namespace reelhome::sim {

class ReceiverDevice;

// One sender's TLS connection: reads frames, hands each message to the device,
// and writes queued frames in order. A stream that breaks the framing ends the
// connection, as on a real receiver.
class ReceiverConnection : public std::enable_shared_from_this<ReceiverConnection> {
public:
    ReceiverConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, ReceiverDevice& device,
                       int id);

    void start();
    void send(const CastMessage& message);
    void send_raw(std::string bytes);  // for deliberately broken frames
    void close(const QString& reason);

    int id() const { return _id; }
    bool is_open() const { return !_closed; }

    // Virtual connections the sender opened with CONNECT, by destination id.
    void open_channel(const QString& destination) { _channels.insert(destination); }
    void close_channel(const QString& destination) { _channels.erase(destination); }
    bool has_channel(const QString& destination) const { return _channels.count(destination) > 0; }

    // Set once the first CONNECT has been seen, for the fault switches.
    bool saw_connect = false;
    // The source id of the sender's first CONNECT; unsolicited messages go there.
    QString sender_id = QStringLiteral("*");

private:
    boost::asio::awaitable<void> run();
    boost::asio::awaitable<void> _write_loop();

    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> _stream;
    ReceiverDevice& _device;
    int _id;
    boost::asio::steady_timer _wake_writer;
    std::deque<std::string> _outgoing;
    std::set<QString> _channels;
    bool _closed = false;
};

}  // namespace reelhome::sim
