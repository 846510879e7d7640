#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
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
    void set_cors(bool enabled) { _cors = enabled; }
    QString url(const std::string& path) const;
    // Every User-Agent a request has named so far.
    std::set<QString> user_agents() const;

private:
    void serve();
    void answer(boost::asio::ip::tcp::socket& socket);

    boost::asio::io_context _io;
    boost::asio::ip::tcp::acceptor _acceptor;
    mutable std::mutex _mutex;
    std::set<QString> _user_agents;
    std::map<std::string, std::pair<QByteArray, std::string>> _files;
    std::atomic<bool> _cors{true};
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

}  // namespace reelhome::testing
