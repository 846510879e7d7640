/*
 * Checks a request head in two stages. scan_request_head holds the lines to their size limits and
 * finds where the head ends; it also works on a head that is still arriving. parse_request_head
 * scans again, takes the request line apart by hand and lets Beast check a rewritten copy holding
 * the method and the header lines. The outcome is a RequestHead with strings of its own or a
 * RequestRejection with the status to send. Nothing is kept between calls.
 */
#include "server/request_head.h"

#include "server/saturating_decimal.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cctype>

namespace reelhome {
namespace {

namespace http = boost::beast::http;

// Removes at most one LF and then one CR, in that order: "a\r\n" gives "a", while "a\r\r\n" keeps
// a CR.
std::string_view without_line_end(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Splits the head into lines, accepting a bare LF as well as CRLF.
std::vector<std::string_view> head_lines(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const auto end = head.find('\n');
        const auto line = end == std::string_view::npos ? head : head.substr(0, end + 1);
        head.remove_prefix(line.size());
        lines.push_back(without_line_end(line));
        // The first blank line after the request line ends the head and is kept as the last entry;
        // bytes beyond it are ignored. A blank first line does not stop the split, and
        // parse_request_head refuses it.
        if (lines.back().empty() && lines.size() > 1)
            break;
    }
    return lines;
}

RequestRejection rejection(int status, std::string description, std::string explanation)
{
    return RequestRejection{status, std::move(description), std::move(explanation)};
}

RequestRejection bad_request(std::string description)
{
    return rejection(400, std::move(description), "Bad request syntax or unsupported method");
}

// The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// On completion the result holds the offset just past the blank line: "GET / HTTP/1.1\r\n\r\n"
// gives 18. Each call starts from the first byte, so `received` must hold everything read so far.
HeadScan scan_request_head(std::string_view received)
{
    using State = HeadScan::State;
    std::size_t offset = 0;
    std::size_t line_number = 0;
    while (true) {
        const auto end = received.find('\n', offset);
        const std::size_t line_length = (end == std::string_view::npos ? received.size() : end + 1) - offset;
        const auto line = without_line_end(received.substr(offset, line_length));
        // Limits count the line without its line end. The first line has its own limit and state
        // because it is answered with 414, the others with 431.
        const std::size_t limit = line_number == 0 ? max_request_line_bytes : max_header_line_bytes;
        // An unfinished line may still gain its CR; allow for it.
        if (line.size() > limit + (end == std::string_view::npos ? 1 : 0))
            return {line_number == 0 ? State::request_line_too_long : State::header_too_large, 0};
        if (end == std::string_view::npos)
            break;
        offset = end + 1;
        if (offset > max_head_bytes)
            return {State::header_too_large, 0};
        if (line.empty() && line_number > 0)
            return {State::complete, offset};
        // The request line is number 0, so exactly max_header_lines header lines pass. The blank
        // line is tested earlier and does not count as one.
        if (line_number > max_header_lines)
            return {State::header_too_large, 0};
        ++line_number;
    }
    // The loop added up finished lines only; this also counts the unfinished one at the end.
    if (received.size() > max_head_bytes)
        return {State::header_too_large, 0};
    return {State::incomplete, 0};
}

// The first match wins when a name is repeated. The view points into this object and is valid only
// while it lives unchanged.
std::optional<std::string_view> RequestHead::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return std::string_view(value);
    return std::nullopt;
}

std::variant<RequestHead, RequestRejection> parse_request_head(std::string_view head)
{
    switch (scan_request_head(head).state) {
        case HeadScan::State::request_line_too_long:
            return rejection(414, "Request-URI Too Long", "The request line is longer than the server accepts");
        case HeadScan::State::header_too_large:
            return rejection(431, "Request Header Fields Too Large",
                             "The request's headers are larger than the server accepts");
        // An incomplete head goes on as well; the copy made below gets its closing blank line in
        // any case.
        default:
            break;
    }

    const auto lines = head_lines(head);
    if (lines.empty() || lines.front().empty())
        return bad_request("Bad request syntax");

    // Request line: method, target and version separated by single spaces.
    const std::string_view request_line = lines.front();
    const auto first_space = request_line.find(' ');
    const auto last_space = request_line.rfind(' ');
    // Equal positions mean a single space, so a part is missing. In "GET /a HTTP/1.1" the spaces
    // are at 3 and 6, which leaves the two bytes "/a"; a further space would end up inside the
    // target and is refused below.
    if (first_space == std::string_view::npos || first_space == last_space)
        return bad_request("Bad request syntax");
    const std::string_view method = request_line.substr(0, first_space);
    const std::string_view target = request_line.substr(first_space + 1, last_space - first_space - 1);
    const std::string_view version = request_line.substr(last_space + 1);
    if (method.empty() || target.empty() || target.find(' ') != std::string_view::npos)
        return bad_request("Bad request syntax");

    constexpr std::string_view protocol = "HTTP/";
    if (version.substr(0, protocol.size()) != protocol)
        return bad_request("Bad request version");
    const std::string_view numbers = version.substr(protocol.size());
    const auto dot = numbers.find('.');
    if (dot == std::string_view::npos)
        return bad_request("Bad request version");
    const auto major = saturating_decimal(numbers.substr(0, dot));
    const auto minor = saturating_decimal(numbers.substr(dot + 1));
    if (!major || !minor)
        return bad_request("Bad request version");
    // Only the major number decides: HTTP/2.0 gets 505, while HTTP/1.7 goes on and is shown to
    // Beast as 1.1.
    if (*major >= 2)
        return rejection(505, "HTTP Version Not Supported", "The server answers HTTP/1.0 and HTTP/1.1 requests only");

    // Beast checks the method token and the header syntax. The target is
    // any run of bytes but the space (read one byte per character, so it may
    // hold bytes that Beast refuses) and the version was checked above, so
    // both are given to it in a form it accepts.
    std::string normalised;
    // The extra byte per line leaves room for the CR that a line ending in a bare LF gains.
    normalised.reserve(head.size() + lines.size());
    normalised.append(method).append(" / HTTP/1.1\r\n");
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
        normalised.append(lines[i]).append("\r\n");
    normalised.append("\r\n");

    http::request_parser<http::empty_body> parser;
    // Set just above the size of this copy, so Beast's default limit cannot refuse a head that
    // scan_request_head let through.
    parser.header_limit(static_cast<std::uint32_t>(normalised.size() + 1));
    // Makes put() stop once the header is parsed instead of going on to a body.
    parser.eager(false);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(normalised), error);
    if (error || !parser.is_header_done())
        return bad_request("Bad request syntax");

    const auto& message = parser.get();
    const std::string_view method_text(message.method_string().data(), message.method_string().size());
    // Case counts, so "get" is unsupported. Syntax was checked first: a malformed head gets 400
    // whatever its method.
    if (method_text != "GET" && method_text != "HEAD" && method_text != "OPTIONS")
        return rejection(501, "Unsupported method", "The server does not support this operation");

    RequestHead request;
    request.method.assign(method_text);
    // The target comes from the received line, as Beast was given only "/". Everything is copied,
    // because the parser and its fields end with this call.
    request.target.assign(target);
    for (const auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return request;
}

}  // namespace reelhome
