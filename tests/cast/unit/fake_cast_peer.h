#pragma once

#include "cast/cast_frame.h"

#include <QJsonObject>
#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reelhome::testing {

// A scripted Cast device on 127.0.0.1: TLS with a certificate made at start,
// one connection, every received message recorded and handed to `handler`,
// which may answer through send() or send_raw().
class FakeCastPeer {
public:
    struct Received {
        QString name_space;
        QString destination;
        QJsonObject payload;
    };
    using Handler = std::function<void(FakeCastPeer&, const Received&)>;

    explicit FakeCastPeer(Handler handler);
    ~FakeCastPeer();

    std::uint16_t port() const { return _port; }
    void send(const QString& name_space, const QString& source, const QJsonObject& payload);
    void send_raw(const std::string& bytes);
    // Ends the connection from the device's side.
    void drop();
    std::vector<Received> received() const;
    // Waits up to `limit` for a message of the given type to have arrived.
    bool wait_for(const QString& type, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    void run();

    Handler _handler;
    boost::asio::io_context _io;
    boost::asio::ssl::context _tls;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> _stream;
    std::uint16_t _port = 0;
    mutable std::mutex _mutex;
    // The test thread and the peer's own handler both send; a TLS stream
    // takes one writer at a time.
    std::mutex _send_mutex;
    std::vector<Received> _received;
    std::thread _thread;
};

}  // namespace reelhome::testing
