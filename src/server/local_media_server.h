#pragma once

#include "server/peer_allow_list.h"
#include "server/served_content.h"

#include <QString>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace reelhome {

class ContentLink;
class MediaHTTPServer;

// The HTTP server the Cast device fetches the movie, HLS files and subtitles
// from: an ephemeral port on all IPv4 interfaces, one thread per connection.
// It answers only the addresses allowed through allow_peer(): the TVs cast
// to. Every other connection is closed as it is accepted.
class LocalMediaServer {
public:
    LocalMediaServer();   // binds nothing, starts nothing
    ~LocalMediaServer();  // stops a running server

    LocalMediaServer(const LocalMediaServer&) = delete;
    LocalMediaServer& operator=(const LocalMediaServer&) = delete;

    // Throws std::system_error when the socket cannot be bound.
    void start();
    void stop();

    // Both throw std::runtime_error("Media server has not started") while
    // the server is not running.
    int port() const;
    QString url(const QString& local_ip, const QString& route) const;

    // From now on connections from `address` (IPv4, dotted) are answered,
    // also after a restart of the server.
    void allow_peer(const QString& address);

    ServedContent& content() { return _content; }
    const ServedContent& content() const { return _content; }

private:
    ServedContent _content;
    mutable std::mutex _mutex;
    std::shared_ptr<MediaHTTPServer> _server;
    std::thread _thread;
    std::future<void> _thread_finished;
    std::shared_ptr<ContentLink> _content_link;
    std::shared_ptr<PeerAllowList> _peers = std::make_shared<PeerAllowList>();
};

}  // namespace reelhome
