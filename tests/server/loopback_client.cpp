/*
 * Gives the server tests a plain TCP client and splits the raw bytes it receives into status line,
 * headers and body. exchange makes the whole round: connect, send one request, read until the
 * server closes, parse. Content-Length plays no part in the reading, so a body ends where the
 * stream does, and a server that keeps the connection open shows up as a timeout with
 * closed_by_server false. Failures to bind, connect or send are thrown as runtime_error.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace reelhome::test {

int RawResponse::status() const
{
    // Takes the three characters after the first blank: "HTTP/1.0 206 Partial Content" gives 206.
    // Without a blank the result is -1.
    const auto space = status_line.find(' ');
    return space == std::string::npos ? -1 : std::stoi(status_line.substr(space + 1, 3));
}

const std::string* RawResponse::header(const std::string& name) const
{
    // Names must match in case too, and the first match wins. The pointer refers into this
    // response, so it must not outlive it.
    for (const auto& [key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

std::vector<std::string> RawResponse::header_names() const
{
    std::vector<std::string> names;
    for (const auto& entry : headers)
        names.push_back(entry.first);
    return names;
}

RawResponse parse_raw_response(const std::string& bytes)
{
    RawResponse response;
    // Bytes without a complete head throw, among them the empty stream of a connection closed
    // unanswered; tests that expect such a close call read_to_end instead.
    const auto head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string::npos)
        throw std::runtime_error("incomplete response head: " + bytes.substr(0, 200));
    // The + 2 keeps the last header's own line end and leaves out the blank line, so each line
    // found in the loop ends in \r\n. The body starts after all four bytes.
    const std::string head = bytes.substr(0, head_end + 2);
    response.body = bytes.substr(head_end + 4);
    std::size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        const auto end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        if (first) {
            response.status_line = line;
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        response.headers.emplace_back(line.substr(0, colon), value);
    }
    return response;
}

LoopbackClient::LoopbackClient(int port, const char* from, int receive_buffer)
{
    _socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Before connecting, so the window it offers is small from the start.
    if (receive_buffer > 0)
        ::setsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // The source port stays 0, so the system picks one; only the address is fixed, and that is
    // what the server sees as its peer.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
        ::bind(_socket, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(_socket);
        // A constructor that throws gets no destructor call, so the socket is closed by hand, here
        // and after a failed connect.
        throw std::runtime_error(std::string("could not bind to ") + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(_socket);
        throw std::runtime_error("could not connect to port " + std::to_string(port));
    }
}

LoopbackClient::~LoopbackClient()
{
    ::close(_socket);
}

void LoopbackClient::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
        // makes a closed connection an error instead of a SIGPIPE that would end the test run.
        const ssize_t n = ::send(_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

std::string LoopbackClient::read_some(std::size_t count, std::chrono::milliseconds timeout)
{
    std::string data;
    // One deadline for the whole read: the time left shrinks with each piece, so a slow trickle
    // cannot stretch the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<char> piece(64 * 1024);
    while (data.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{_socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        // Asks for no more than is still wanted: with a count of 1 a single byte is taken and the
        // rest stays in the socket, which lets a test stall the server.
        const ssize_t n = ::recv(_socket, piece.data(), std::min(piece.size(), count - data.size()), 0);
        if (n <= 0)
            break;
        data.append(piece.data(), static_cast<std::size_t>(n));
    }
    return data;
}

std::string LoopbackClient::read_to_end(std::chrono::milliseconds timeout, bool* closed)
{
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<char> piece(256 * 1024);
    *closed = false;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{_socket, POLLIN, 0};
        // Running out of time leaves closed false, which tells it apart from an end made by the
        // server.
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return data;
        const ssize_t n = ::recv(_socket, piece.data(), piece.size(), 0);
        if (n <= 0) {
            // A reset ends the connection from the server's side as well.
            *closed = n == 0 || errno == ECONNRESET;
            return data;
        }
        data.append(piece.data(), static_cast<std::size_t>(n));
    }
}

RawResponse LoopbackClient::read_response(std::chrono::milliseconds timeout)
{
    bool closed = false;
    RawResponse response = parse_raw_response(read_to_end(timeout, &closed));
    response.closed_by_server = closed;
    return response;
}

void LoopbackClient::reset_on_close()
{
    // Lingering switched on with a time of 0 makes close drop what is unsent and reset the
    // connection instead of ending it in order.
    linger option{1, 0};
    ::setsockopt(_socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

RawResponse exchange(int port, const std::string& request, const char* from)
{
    LoopbackClient client(port, from);
    client.send(request);
    return client.read_response();
}

bool refuses_connections(int port)
{
    try {
        // A completed connect is answer enough; the client closes again on return.
        LoopbackClient client(port);
        return false;
    } catch (const std::runtime_error&) {
        return true;
    }
}

}  // namespace reelhome::test
