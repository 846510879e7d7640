#include "server/file_sender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace reelhome {

bool is_client_gone(int error)
{
    // macOS answers EPROTOTYPE, not EPIPE, when the peer's close races the
    // send on a socket being torn down.
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT || error == EPROTOTYPE;
}

namespace {

#if defined(MSG_NOSIGNAL)
constexpr int send_flags = MSG_NOSIGNAL;
#else
constexpr int send_flags = 0;  // macOS: SO_NOSIGPIPE is set on the socket instead
#endif

bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// A non-blocking socket whose buffer is full: wait for room, for at most
// the socket's send timeout (none set: without limit). Each wait starts
// afresh after progress, so only a client that takes nothing for that long
// counts as stalled; a blocking send would also count the time spent before
// its last partial progress.
bool wait_for_room(int socket, const SendPace* pace)
{
    timeval limit{};
    socklen_t size = sizeof limit;
    int timeout_ms = -1;
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, &size) == 0 && (limit.tv_sec > 0 || limit.tv_usec > 0))
        timeout_ms = static_cast<int>(limit.tv_sec * 1000 + (limit.tv_usec + 999) / 1000);
    if (pace) {
        if (pace->too_slow())
            return false;
        const int pace_ms = static_cast<int>(pace->left().count()) + 1;
        timeout_ms = timeout_ms < 0 ? pace_ms : std::min(timeout_ms, pace_ms);
    }
    while (true) {
        pollfd waiting{socket, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;  // a rare signal restarts the whole wait
        if (ready == 0)
            return false;
        return !pace || !pace->too_slow();  // an error or hang-up shows in the next send
    }
}

// After progress: false when the client is still below its pace.
bool keeps_pace(SendPace* pace, std::size_t sent)
{
    if (!pace)
        return true;
    pace->sent(sent);
    return !pace->too_slow();
}

#if !defined(__linux__)
SendOutcome copy_with_buffer(int socket, FileSpan& span, SendPace* pace)
{
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(span.length, max_piece_bytes)));
    std::uint64_t position = span.offset;
    std::uint64_t remaining = span.length;
    while (remaining > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, max_piece_bytes));
        const ssize_t got = ::pread(span.file.get(), piece.data(), wanted, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Could not read the served file");
        }
        if (got == 0)
            return SendOutcome::file_ended;
        if (const SendOutcome sent = send_all(socket, piece.data(), static_cast<std::size_t>(got), false, pace);
            sent != SendOutcome::complete)
            return sent;
        position += static_cast<std::uint64_t>(got);
        remaining -= static_cast<std::uint64_t>(got);
    }
    return SendOutcome::complete;
}
#endif

}  // namespace

SendOutcome send_all(int socket, const char* data, std::size_t size, bool more_follows, SendPace* pace)
{
#if defined(MSG_MORE)
    const int flags = send_flags | (more_follows ? MSG_MORE : 0);
#else
    (void)more_follows;
    const int flags = send_flags;
#endif
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, flags);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (is_client_gone(errno))
                return SendOutcome::client_gone;
            if (would_block(errno)) {
                if (!wait_for_room(socket, pace))
                    return SendOutcome::client_stalled;
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "Could not send the response");
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
        if (!keeps_pace(pace, static_cast<std::size_t>(sent)))
            return SendOutcome::client_stalled;
    }
    return SendOutcome::complete;
}

SendOutcome send_file_span(int socket, FileSpan& span, SendPace* pace)
{
#if defined(__linux__)
    // sendfile copies inside the kernel; its count bounds what is sent, and
    // a return of 0 means the file ended before the span did.
    auto position = static_cast<off_t>(span.offset);
    std::uint64_t remaining = span.length;
    while (remaining > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, max_piece_bytes));
        const ssize_t sent = ::sendfile(socket, span.file.get(), &position, wanted);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (is_client_gone(errno))
                return SendOutcome::client_gone;
            if (would_block(errno)) {
                if (!wait_for_room(socket, pace))
                    return SendOutcome::client_stalled;
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "Could not send the served file");
        }
        if (sent == 0)
            return SendOutcome::file_ended;
        remaining -= static_cast<std::uint64_t>(sent);
        if (!keeps_pace(pace, static_cast<std::size_t>(sent)))
            return SendOutcome::client_stalled;
    }
    return SendOutcome::complete;
#else
    return copy_with_buffer(socket, span, pace);
#endif
}

}  // namespace reelhome
