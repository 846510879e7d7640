#include "cast/local_ip.h"

#include "base/unique_fd.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace reelhome {

namespace {

constexpr int cast_control_port = 8009;

}  // namespace

QString local_ip_for(const QString& remote_host)
{
    // Owned so that the socket is closed on every path out, failures included.
    const UniqueFd udp(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!udp)
        throw std::system_error(errno, std::generic_category());
    const int fd = udp.get();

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
