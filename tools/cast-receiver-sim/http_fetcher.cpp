/*
 * Performs one HTTP GET as a coroutine: it checks the URL, resolves, connects, sends, reads the
 * header and then reads the body in chunks up to the request's limit. Each step reports through a
 * shared error code, and the first failure is written into the result, which is returned in place
 * of an exception. The deadline is renewed before each network step after the resolve, since one
 * set earlier would keep running.
 */
#include "cast-receiver-sim/http_fetcher.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

namespace reelhome::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Each step of a fetch (resolve, connect, send, every read) gets this long;
// the servers under test are local, so anything slower is a fault.
constexpr auto step_limit = std::chrono::seconds(5);

QString text(beast::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

}  // namespace

// Status, headers and cors appear only without an error, so a fetch whose body broke off is logged
// with its error and byte count, even though the result still holds the status.
QJsonObject FetchResult::to_json() const
{
    QJsonObject json{{QStringLiteral("url"), url},
                     {QStringLiteral("range"), range ? QJsonValue(*range) : QJsonValue()},
                     {QStringLiteral("bytes"), bytes}};
    if (!error.isEmpty()) {
        json.insert(QStringLiteral("error"), error);
    } else {
        json.insert(QStringLiteral("status"), status);
        json.insert(QStringLiteral("headers"), headers);
        json.insert(QStringLiteral("cors"), cors());
    }
    return json;
}

// The request is taken by value so that it lives in the coroutine's frame; a reference could
// dangle once the coroutine is suspended.
asio::awaitable<FetchResult> http_fetch(FetchRequest request)
{
    FetchResult result;
    result.url = request.url.toString(QUrl::FullyEncoded);
    result.range = request.range;

    if (request.url.scheme() != QLatin1String("http") || request.url.host().isEmpty()) {
        result.error = QStringLiteral("only http:// URLs with a host can be fetched");
        co_return result;
    }

    auto executor = co_await asio::this_coro::executor;
    beast::tcp_stream stream(executor);
    asio::ip::tcp::resolver resolver(executor);
    beast::error_code ec;
    // Must be called while ec still holds the step's error, because it takes the message from
    // there.
    auto failed = [&](const char* step) {
        result.error = QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromStdString(ec.message());
        return result;
    };

    const std::string host = request.url.host(QUrl::FullyEncoded).toStdString();
    // 80 is used only when the URL names no port.
    const std::string port = std::to_string(request.url.port(80));
    // The resolver has no deadline of its own; the hosts here are addresses
    // or local names, which resolve at once.
    auto endpoints = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return failed("resolve");

    stream.expires_after(step_limit);
    co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return failed("connect");

    // Leaves the path and query, still percent-encoded; the fragment is never sent to a server.
    QString target =
        request.url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    // 11 is Beast's way of writing HTTP/1.1.
    http::request<http::empty_body> get{http::verb::get, target.toStdString(), 11};
    std::string host_header = host;
    // port() is -1 when the URL names none. A URL with port 8080 gets ":8080" appended to the
    // host, one without gets the host alone.
    if (request.url.port() != -1)
        host_header += ":" + port;
    get.set(http::field::host, host_header);
    get.set(http::field::user_agent, request.user_agent.toStdString());
    get.set(http::field::connection, "close");
    if (request.range)
        get.set(http::field::range, request.range->toStdString());

    stream.expires_after(step_limit);
    co_await http::async_write(stream, get, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return failed("send");

    // The same buffer serves the header and the body reads, because reading the header may already
    // have pulled in the first body bytes.
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // The body is read in bounded chunks below, so the parser needs no limit.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(step_limit);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return failed("response header");

    const auto& header = parser.get();
    result.status = static_cast<int>(header.result_int());
    for (const auto& field : header) {
        const QString name = text(field.name_string()).toLower();
        const QString value = text(field.value());
        // QJsonObject::insert replaces an existing value, so a repeated header is joined first:
        // Vary with Origin and then Accept becomes "Origin, Accept".
        const QString joined = result.headers.contains(name)
                                   ? result.headers.value(name).toString() + QStringLiteral(", ") + value
                                   : value;
        result.headers.insert(name, joined);
    }

    std::array<char, 64 * 1024> chunk{};
    // The limit is checked between chunks, so bytes can pass it: with a limit of 100 KiB, two
    // reads of 64 KiB count 128 KiB.
    while (!parser.is_done() && static_cast<std::size_t>(result.bytes) < request.max_body_bytes) {
        // The parser advances the pointer and lowers the size as it writes, so both are set again
        // for each chunk.
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        stream.expires_after(step_limit);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        // need_buffer only says that the chunk is full, which is the normal end of a read here.
        if (ec == http::error::need_buffer)
            ec = {};
        // After the read, size is the space left in the chunk, so the difference is what arrived.
        const std::size_t got = chunk.size() - parser.get().body().size;
        result.bytes += static_cast<qint64>(got);
        if (request.keep_body) {
            // The kept body is cut exactly at the limit: with 64 KiB of 100 kept, the next chunk
            // adds only 36 KiB.
            const std::size_t room =
                request.max_body_bytes - std::min(request.max_body_bytes, static_cast<std::size_t>(result.body.size()));
            result.body.append(chunk.data(), static_cast<qsizetype>(std::min(got, room)));
        }
        if (ec == http::error::end_of_stream || ec == asio::error::eof)
            break;
        if (ec) {
            // Headers came; a broken body still counts as a failed fetch.
            failed("response body");
            break;
        }
    }

    // The result is already settled, so an error from the shutdown is ignored. Closing here also
    // stops a server that has more to send.
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    stream.close();
    co_return result;
}

}  // namespace reelhome::sim
