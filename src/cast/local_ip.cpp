#include "local_ip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace reelhome {

namespace {

// Closes the socket on every path out, failures included.
class SocketCloser {
public:
    explicit SocketCloser(int fd) : fd_(fd) {}
    ~SocketCloser() { ::close(fd_); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int fd_;
};

constexpr int cast_control_port = 8009;

}  // namespace

QString local_ip_for(const QString& remote_host) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    SocketCloser closer(fd);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(remote_host.toUtf8().constData(), nullptr, &hints, &found);
    if (rc != 0) {
        // getaddrinfo has its own error space; only EAI_SYSTEM carries errno.
        if (rc == EAI_SYSTEM)
            throw std::system_error(errno, std::generic_category());
        throw std::system_error(EHOSTUNREACH, std::generic_category(), ::gai_strerror(rc));
    }
    sockaddr_in remote = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    remote.sin_port = htons(cast_control_port);

    // Connecting a UDP socket only picks the route; nothing is sent.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
        throw std::system_error(errno, std::generic_category());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::system_error(errno, std::generic_category());
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        throw std::system_error(errno, std::generic_category());
    return QString::fromLatin1(text);
}

}  // namespace reelhome
