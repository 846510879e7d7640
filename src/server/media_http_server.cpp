#include "server/media_http_server.h"

#include "server/file_sender.h"
#include "server/http_response.h"
#include "server/media_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace reelhome {
namespace {

[[noreturn]] void throw_os_error(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// `address` in network byte order, as accept() reports it.
QString dotted_address(std::uint32_t address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &in, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

}  // namespace

MediaHTTPServer::MediaHTTPServer(const std::string& address, std::uint16_t port,
                                 std::shared_ptr<const ContentLink> content, std::shared_ptr<const PeerAllowList> peers)
    : _content(std::move(content)), _peers(std::move(peers))
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "The media server's address is not an IPv4 address");

#if defined(SOCK_CLOEXEC)
    _listening_socket = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
#else
    _listening_socket = UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
    if (_listening_socket)
        ::fcntl(_listening_socket.get(), F_SETFD, FD_CLOEXEC);
#endif
    if (!_listening_socket)
        throw_os_error("Could not create the media server's socket");
    const int yes = 1;
    ::setsockopt(_listening_socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(_listening_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(_listening_socket.get(), 128) != 0) {
        const int error = errno;
        _listening_socket.reset();
        throw std::system_error(error, std::generic_category(), "Could not open the media server's port");
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(_listening_socket.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    _port = ntohs(bound.sin_port);
}

MediaHTTPServer::~MediaHTTPServer()
{
    server_close();
}

void MediaHTTPServer::serve_forever()
{
    {
        std::lock_guard lock(_loop_mutex);
        _loop_running = true;
    }
    while (!_stop_requested.load()) {
        pollfd waiting{_listening_socket.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 500);
        if (ready <= 0 || _stop_requested.load())
            continue;
        // Non-blocking from the start: a connection waits for its request
        // and for room to send with time limits of its own, and the refusal
        // of a busy server must not hold up this thread.
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        auto* peer_address = reinterpret_cast<sockaddr*>(&peer);
#if defined(__linux__)
        UniqueFd socket(::accept4(_listening_socket.get(), peer_address, &peer_size, SOCK_CLOEXEC | SOCK_NONBLOCK));
#else
        UniqueFd socket(::accept(_listening_socket.get(), peer_address, &peer_size));
        if (socket) {
            ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
            ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);
        }
#endif
        if (!socket) {
            // The pending connection stays readable while descriptors are
            // out, so retrying at once would spin; wait for some to free up.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;  // or the peer gave up already
        }
        // Not a TV this program cast to: closed before a byte is read, so
        // it takes no slot and learns nothing.
        if (_peers && (peer.sin_family != AF_INET || !_peers->allows(peer.sin_addr.s_addr)))
            continue;
        _dispatch(std::move(socket), peer.sin_addr.s_addr);
    }
    {
        std::lock_guard lock(_loop_mutex);
        _loop_running = false;
    }
    _loop_ended.notify_all();
}

void MediaHTTPServer::shutdown()
{
    _stop_requested.store(true);
    std::unique_lock lock(_loop_mutex);
    _loop_ended.wait(lock, [this] { return !_loop_running; });
}

void MediaHTTPServer::server_close()
{
    _listening_socket.reset();
    // No connection comes any more: threads waiting for one can go.
    _threads->retire();
}

void MediaHTTPServer::_dispatch(UniqueFd socket, std::uint32_t peer)
{
    // A response goes out as head and file in separate writes; without this
    // the second waits for the client's delayed acknowledgement of the first.
    const int no_delay = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    const auto send_timeout = std::chrono::duration_cast<std::chrono::microseconds>(_send_timeout.load());
    timeval send_limit{};
    send_limit.tv_sec = static_cast<time_t>(send_timeout.count() / 1000000);
    send_limit.tv_usec = static_cast<suseconds_t>(send_timeout.count() % 1000000);
    // The connection's sends take it as their limit on waiting for room.
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
#if defined(SO_NOSIGPIPE)
    const int yes = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
#endif
    const ConnectionSlots::Ticket ticket = _slots->admit(socket.get(), peer);
    if (!ticket) {
        _refuse_busy(std::move(socket));
        return;
    }
    // Should this fail, the socket (held by `socket` or by `connection`)
    // closes only as this function returns: after its slot is given back.
    std::shared_ptr<MediaConnection> connection;
    try {
        connection = std::make_shared<MediaConnection>(
            std::move(socket), _content, _request_timeout.load(),
            [slots = _slots, ticket] { return slots->request_arrived(ticket); },
            PaceRule{_pace_minimum.load(), _pace_window.load()}, dotted_address(peer));
        _threads->run([slots = _slots, ticket, connection]() mutable {
            connection->run();
            // The slot goes first: dropping a waiting connection shuts its
            // socket down, which must still be open then.
            slots->release(ticket);
            connection.reset();
        });
    } catch (const std::exception& error) {
        _slots->release(ticket);
        std::fprintf(stderr, "reelhome: media server could not take a connection: %s\n", error.what());
    }
}

void MediaHTTPServer::_refuse_busy(UniqueFd socket)
{
    // Written without waiting (the socket is non-blocking): the listening
    // thread must not be held up by a client that does not read.
    const HttpResponse busy =
        error_response(503, "Service Unavailable", "The server is answering too many connections; try again", true);
    const std::string framed = serialize_response_head(busy, http_date_now()) + busy.body;
#if defined(MSG_NOSIGNAL)
    (void)::send(socket.get(), framed.data(), framed.size(), MSG_NOSIGNAL);
#else
    (void)::send(socket.get(), framed.data(), framed.size(), 0);
#endif
    ::shutdown(socket.get(), SHUT_WR);
}

}  // namespace reelhome
