/*
 * Builds HTML error pages and turns a response into the head bytes that go on the wire. The head
 * stops at its empty line: the connection code appends the in-memory body itself and sends a file
 * span separately. Framing headers such as Content-Length must therefore already be in the
 * response, since serialization adds only Server and Date. The date is a parameter, so equal
 * inputs give equal text.
 */
#include "server/http_response.h"

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include <ctime>
#include <sstream>

namespace reelhome {
namespace {

// Works byte by byte, which leaves UTF-8 intact because multi-byte characters contain no ASCII
// bytes: "a<b" becomes "a&lt;b".
std::string html_escaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// Names match case-sensitively and the first duplicate wins. The pointer refers into the header
// vector, so adding a header may invalidate it.
const std::string* HttpResponse::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

HttpResponse error_response(int status, const std::string& reason, const std::string& explanation, bool send_body)
{
    const std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Error response</title>\n</head>\n<body>\n<h1>Error response</h1>\n"
        "<p>Error code: " +
        std::to_string(status) +
        "</p>\n"
        "<p>Message: " +
        html_escaped(reason) +
        ".</p>\n"
        "<p>Error code explanation: " +
        std::to_string(status) + " - " + html_escaped(explanation) + ".</p>\n</body>\n</html>\n";
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.add_header("Connection", "close");
    response.add_header("Content-Type", "text/html;charset=utf-8");
    // Counted in bytes from the finished page, which is built even when it is not sent, so a HEAD
    // answer states the same length.
    response.add_header("Content-Length", std::to_string(page.size()));
    if (send_body)
        response.body = page;
    return response;
}

std::string serialize_response_head(const HttpResponse& response, const std::string& date)
{
    namespace http = boost::beast::http;
    http::response_header<> head;
    head.version(10);
    head.result(static_cast<unsigned>(response.status));
    head.reason(response.reason);
    // Inserted one by one: Beast keeps fields in insertion order, which is
    // the order the Cast device and the tests see.
    head.insert("Server", server_software);
    head.insert("Date", date);
    // insert keeps repeated names as separate fields, where set would replace the earlier one.
    for (const auto& [name, value] : response.headers)
        head.insert(name, value);
    std::ostringstream out;
    out << head;
    return out.str();
}

std::string http_date_now()
{
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The reentrant form, as connection threads may format dates at the same time.
    gmtime_r(&now, &utc);
    char text[40];
    // tm_year counts from 1900, so 94 prints as 1994. The usual result is 29 characters plus the
    // terminator.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace reelhome
