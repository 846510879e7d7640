#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace reelhome::testing {

// A tiny HTTP server on 127.0.0.1 that serves fixed bodies, with single byte
// ranges and, unless told otherwise, the permissive CORS header a Cast
// receiver's player needs. Enough for the simulator's fetches.
class TestFileServer {
public:
    TestFileServer();
    ~TestFileServer();

    void add(const std::string& path, QByteArray body, std::string content_type);
    void set_cors(bool enabled) { cors_ = enabled; }
    QString url(const std::string& path) const;

private:
    void serve();
    void answer(boost::asio::ip::tcp::socket& socket);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::mutex mutex_;
    std::map<std::string, std::pair<QByteArray, std::string>> files_;
    std::atomic<bool> cors_{true};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace reelhome::testing
