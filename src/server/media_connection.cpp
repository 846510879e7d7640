#include "server/media_connection.h"

#include "server/file_sender.h"
#include "server/media_request_handler.h"
#include "server/request_head.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

namespace reelhome {
namespace {

using Clock = std::chrono::steady_clock;

// Writing to a socket whose peer has gone raises SIGPIPE (sendfile has no
// MSG_NOSIGNAL). Blocking it in this thread turns it into EPIPE without
// touching the rest of the program's signal handling.
void block_sigpipe_in_this_thread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void report(const char* what)
{
    std::fprintf(stderr, "reelhome: media server connection failed: %s\n", what);
}

}  // namespace

MediaConnection::MediaConnection(UniqueFd socket, std::shared_ptr<const ContentLink> content,
                                 std::chrono::milliseconds request_timeout, std::function<bool()> request_arrived,
                                 PaceRule pace, QString peer)
    : _socket(std::move(socket)),
      _content(std::move(content)),
      _request_timeout(request_timeout),
      _request_arrived(std::move(request_arrived)),
      _pace(pace),
      _peer(std::move(peer))
{
}

void MediaConnection::run() noexcept
{
    block_sigpipe_in_this_thread();
    try {
        std::string received;
        std::size_t head_size = 0;
        const ReadResult result = _read_head(received, head_size);
        if (result != ReadResult::nothing && _request_arrived && !_request_arrived())
            return;
        switch (result) {
            case ReadResult::nothing:
                break;
            case ReadResult::rejected:
                // The head broke a size limit; answer from what was read.
                if (_answer(received))
                    _close_gracefully();
                break;
            case ReadResult::head:
                if (_answer(std::string_view(received).substr(0, head_size)))
                    _close_gracefully();
                break;
        }
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown error");
    }
}

MediaConnection::ReadResult MediaConnection::_read_head(std::string& received, std::size_t& head_size)
{
    const auto deadline = Clock::now() + _request_timeout;
    char piece[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ReadResult::nothing;
        // The socket is non-blocking, and the request has nearly always
        // arrived by the time this thread runs: read first, wait only when
        // there is nothing yet.
        const ssize_t got = ::recv(_socket.get(), piece, sizeof piece, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ECONNRESET)
                return ReadResult::nothing;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                throw std::system_error(errno, std::generic_category(), "Could not read the request");
            pollfd waiting{_socket.get(), POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "Could not wait for the request");
            if (ready == 0)
                return ReadResult::nothing;
            continue;
        }
        if (got == 0)
            return ReadResult::nothing;  // the client left before finishing its request
        received.append(piece, static_cast<std::size_t>(got));
        const HeadScan scan = scan_request_head(received);
        switch (scan.state) {
            case HeadScan::State::incomplete:
                continue;
            case HeadScan::State::complete:
                head_size = scan.head_size;
                return ReadResult::head;
            default:
                return ReadResult::rejected;
        }
    }
}

bool MediaConnection::_answer(std::string_view head)
{
    auto response = _content->with_content([&](const ServedContent* content) -> std::optional<HttpResponse> {
        if (!content)
            return std::nullopt;
        return respond_to_request(head, *content, _peer);
    });
    if (!response)
        return true;

    // Sends wait for room themselves (the socket is non-blocking),
    // restarting the send timeout whenever the client takes something.
    const std::string framed = serialize_response_head(*response, http_date_now()) + response->body;
    const bool has_file_bytes = response->file && response->file->length > 0;
    // Each piece of the file would otherwise end in a short segment of its
    // own (a piece is no multiple of the segment size); corked, only full
    // segments go out until the end. A body of one piece needs no cork: the
    // head waits for it by itself, and its end is the response's end.
    const bool corked = has_file_bytes && response->file->length > max_piece_bytes && _set_cork(true);
    SendPace pace(_pace);
    SendOutcome sent = send_all(_socket.get(), framed.data(), framed.size(), has_file_bytes, &pace);
    if (sent == SendOutcome::client_gone) {
        // Unlike a client leaving during the body, this one asked and left
        // before any answer: worth a line, as any other failed request.
        report("the client closed the connection before the response was sent");
        return true;
    }
    if (sent == SendOutcome::complete && response->file)
        sent = send_file_span(_socket.get(), *response->file, &pace);
    if (corked)
        _set_cork(false);
    if (sent == SendOutcome::client_stalled) {
        _abort_connection();
        return false;
    }
    return true;
}

bool MediaConnection::_set_cork(bool on)
{
#if defined(TCP_CORK)
    const int value = on ? 1 : 0;
    return ::setsockopt(_socket.get(), IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0;
#else
    (void)on;
    return false;
#endif
}

void MediaConnection::_abort_connection()
{
    // A client that stopped reading would also leave the unsent rest of the
    // response queued in the kernel after close; a reset frees it at once.
    const linger reset{1, 0};
    ::setsockopt(_socket.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void MediaConnection::_close_gracefully()
{
    // Closing a socket with unread input resets the connection, and the
    // reset can destroy a response still on its way. Half-close and give the
    // client a moment to read and close its end first.
    ::shutdown(_socket.get(), SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    char sink[4096];
    std::size_t drained = 0;
    while (drained < 64 * 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{_socket.get(), POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t got = ::recv(_socket.get(), sink, sizeof sink, 0);
        if (got <= 0)
            break;
        drained += static_cast<std::size_t>(got);
    }
}

}  // namespace reelhome
