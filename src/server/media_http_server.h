#pragma once

#include "connection_slots.h"
#include "connection_thread_pool.h"
#include "content_link.h"
#include "unique_fd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace reelhome {

// A threaded HTTP server on one listening TCP socket: the serve loop
// accepts connections and hands each to a thread of its own, a detached
// one that is kept a while after its connection for the next.
class MediaHTTPServer : public std::enable_shared_from_this<MediaHTTPServer> {
public:
    // Binds and listens at once; throws std::system_error when it cannot.
    MediaHTTPServer(const std::string& address, std::uint16_t port, std::shared_ptr<const ContentLink> content);
    ~MediaHTTPServer();
    MediaHTTPServer(const MediaHTTPServer&) = delete;
    MediaHTTPServer& operator=(const MediaHTTPServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Accepts until shutdown() is called, looking for it every 0.5 s.
    void serve_forever();
    // Asks the serve loop to end and waits until it has.
    void shutdown();
    // Closes the listening socket; accepted connections are not touched.
    void server_close();

    // A peer that connects and sends no complete request within this time
    // is disconnected, so it cannot hold a thread forever.
    void set_request_timeout(std::chrono::milliseconds timeout) { request_timeout_ = timeout; }
    // A response that makes no progress for this long (the client stopped
    // reading) ends its connection, so a paused or stuck client cannot keep
    // a slot forever; a paused TV resumes well within it or reconnects.
    void set_send_timeout(std::chrono::milliseconds timeout) { send_timeout_ = timeout; }
    // Connections answered at once. One more takes the place of the
    // connection that has waited longest without sending its request, or,
    // when all have sent theirs, gets a 503 page.
    void set_max_connections(int count) { slots_->set_capacity(count); }
    int active_connections() const { return slots_->active(); }

private:
    void dispatch(UniqueFd socket);
    void refuse_busy(UniqueFd socket);

    std::shared_ptr<const ContentLink> content_;
    UniqueFd listening_socket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_requested_{false};
    std::mutex loop_mutex_;
    std::condition_variable loop_ended_;
    bool loop_running_ = false;
    std::atomic<std::chrono::milliseconds> request_timeout_{std::chrono::seconds(30)};
    std::atomic<std::chrono::milliseconds> send_timeout_{std::chrono::seconds(60)};
    std::shared_ptr<ConnectionThreadPool> threads_ = std::make_shared<ConnectionThreadPool>(std::chrono::seconds(10));
    std::shared_ptr<ConnectionSlots> slots_ = std::make_shared<ConnectionSlots>(64);
};

}  // namespace reelhome
