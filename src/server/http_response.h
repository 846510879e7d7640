#pragma once

#include "base/unique_fd.h"
#include "reelhome_version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelhome {

// The part of a file that a response sends after its head.
struct FileSpan {
    UniqueFd file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// What the server answers to one request, before it is framed: the status,
// the headers that follow "Server" and "Date" in their order, and either an
// in-memory body (error pages) or a span of an open file.
struct HttpResponse {
    int status = 200;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<FileSpan> file;

    void add_header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
    const std::string* header(const std::string& name) const;
};

inline constexpr const char* server_software = product_token;

// An HTML error page with "Connection: close", its type and its length. A
// HEAD request gets the same head and no page.
HttpResponse error_response(int status, const std::string& reason, const std::string& explanation, bool send_body);

// Status line "HTTP/1.0 …", "Server", "Date", the response's headers in
// order, then the empty line.
std::string serialize_response_head(const HttpResponse& response, const std::string& date);

// The current time in the HTTP date format, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date_now();

}  // namespace reelhome
