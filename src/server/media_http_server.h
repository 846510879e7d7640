#pragma once

#include "base/unique_fd.h"
#include "server/connection_slots.h"
#include "server/connection_thread_pool.h"
#include "server/content_link.h"
#include "server/peer_allow_list.h"
#include "server/send_pace.h"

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
    // With `peers`, a connection from any other address is closed as it is
    // accepted, before anything is read from it; without, anyone may ask.
    MediaHTTPServer(const std::string& address, std::uint16_t port, std::shared_ptr<const ContentLink> content,
                    std::shared_ptr<const PeerAllowList> peers = nullptr);
    ~MediaHTTPServer();
    MediaHTTPServer(const MediaHTTPServer&) = delete;
    MediaHTTPServer& operator=(const MediaHTTPServer&) = delete;

    std::uint16_t port() const { return _port; }

    // Accepts until shutdown() is called, looking for it every 0.5 s.
    void serve_forever();
    // Asks the serve loop to end and waits until it has.
    void shutdown();
    // Closes the listening socket; accepted connections are not touched.
    void server_close();

    // A peer that connects and sends no complete request within this time
    // is disconnected, so it cannot hold a thread forever.
    void set_request_timeout(std::chrono::milliseconds timeout) { _request_timeout = timeout; }
    // A response that makes no progress for this long (the client stopped
    // reading) ends its connection, so a paused or stuck client cannot keep
    // a slot forever; a paused TV resumes well within it or reconnects.
    void set_send_timeout(std::chrono::milliseconds timeout) { _send_timeout = timeout; }
    // Connections answered at once. One more takes the place of the
    // connection that has waited longest without sending its request, or,
    // when all have sent theirs, gets a 503 page.
    void set_max_connections(int count) { _slots->set_capacity(count); }
    // Connections one address may hold at once; more from it get the 503
    // page, so one machine cannot take every slot.
    void set_max_connections_per_peer(int count) { _slots->set_capacity_per_peer(count); }
    // A response that moves less than this ends its connection.
    void set_minimum_pace(PaceRule rule)
    {
        _pace_minimum = rule.minimum;
        _pace_window = rule.window;
    }
    int active_connections() const { return _slots->active(); }

private:
    void _dispatch(UniqueFd socket, std::uint32_t peer);
    void _refuse_busy(UniqueFd socket);

    std::shared_ptr<const ContentLink> _content;
    std::shared_ptr<const PeerAllowList> _peers;
    UniqueFd _listening_socket;
    std::uint16_t _port = 0;
    std::atomic<bool> _stop_requested{false};
    std::mutex _loop_mutex;
    std::condition_variable _loop_ended;
    bool _loop_running = false;
    std::atomic<std::chrono::milliseconds> _request_timeout{std::chrono::seconds(30)};
    std::atomic<std::chrono::milliseconds> _send_timeout{std::chrono::seconds(60)};
    std::atomic<std::size_t> _pace_minimum{PaceRule{}.minimum};
    std::atomic<std::chrono::milliseconds> _pace_window{PaceRule{}.window};
    std::shared_ptr<ConnectionThreadPool> _threads = std::make_shared<ConnectionThreadPool>(std::chrono::seconds(10));
    std::shared_ptr<ConnectionSlots> _slots = std::make_shared<ConnectionSlots>(64, 16);
};

}  // namespace reelhome
