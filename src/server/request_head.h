#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace reelhome {

// Limits on what a client may send before its request is answered. A Cast
// device sends a few short headers; these leave ample room for proxies and
// browsers while bounding what one connection can make the server hold.
inline constexpr std::size_t max_request_line_bytes = 8190;
inline constexpr std::size_t max_header_line_bytes = 8190;
inline constexpr std::size_t max_header_lines = 100;
inline constexpr std::size_t max_head_bytes = 64 * 1024;

// Where the head of a request ends in what has been read so far.
struct HeadScan {
    enum class State { incomplete, complete, request_line_too_long, header_too_large };
    State state = State::incomplete;
    std::size_t head_size = 0;  // bytes up to and including the empty line
};
HeadScan scan_request_head(std::string_view received);

struct RequestHead {
    std::string method;
    std::string target;  // raw bytes, one per character
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
};

// A request the server refuses before routing: 400, 414, 431, 501 or 505.
struct RequestRejection {
    int status = 400;
    std::string description;  // stands in for the reason phrase
    std::string explanation;
};

// Parses the head of one request (request line, header lines, empty line).
// Text after the empty line is ignored: the server reads one request and
// never a body.
std::variant<RequestHead, RequestRejection> parse_request_head(std::string_view head);

}  // namespace reelhome
