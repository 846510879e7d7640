#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace reelhome::test {

// A response as it arrived: the status line, the headers in order, the body.
struct RawResponse {
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool closed_by_server = false;

    int status() const;
    const std::string* header(const std::string& name) const;
    std::vector<std::string> header_names() const;
};

RawResponse parse_raw_response(const std::string& bytes);

// A plain TCP client to 127.0.0.1, from 127.0.0.1 or another loopback
// address (another machine, as far as the server can tell).
class LoopbackClient {
public:
    explicit LoopbackClient(int port, const char* from = "127.0.0.1", int receive_buffer = 0);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void send(const std::string& bytes);
    // Reads up to `count` bytes (fewer at the end of the stream).
    std::string read_some(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads until the server closes or resets; closed_by_server tells whether
    // it did in time.
    RawResponse read_response(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string read_to_end(std::chrono::milliseconds timeout, bool* closed);
    // Makes the next close reset the connection, as a client that gives up does.
    void reset_on_close();
    int socket() const { return _socket; }

private:
    int _socket = -1;
};

// Sends one request and reads the whole response.
RawResponse exchange(int port, const std::string& request, const char* from = "127.0.0.1");

// True when nothing listens on the port any more.
bool refuses_connections(int port);

}  // namespace reelhome::test
