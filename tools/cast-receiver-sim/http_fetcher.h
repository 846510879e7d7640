#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace reelhome::sim {

// One GET as a Cast receiver's player makes it. A receiver never reads a whole
// movie in one go, so the body is read up to a limit and the connection is
// then dropped.
struct FetchResult {
    QString url;
    std::optional<QString> range;  // the Range header sent
    int status = 0;                // 0 when no response arrived
    QJsonObject headers;           // lower-case names; repeated headers joined by ", "
    qint64 bytes = 0;              // body bytes read
    QByteArray body;               // the bytes read, when asked to keep them
    QString error;                 // empty when a response arrived

    bool ok() const { return error.isEmpty() && status >= 200 && status < 300; }
    bool cors() const { return headers.contains(QStringLiteral("access-control-allow-origin")); }
    QJsonObject to_json() const;
};

struct FetchRequest {
    QUrl url;
    std::optional<QString> range;
    std::size_t max_body_bytes = 256 * 1024;
    bool keep_body = false;
    QString user_agent = QStringLiteral("reelhome-cast-sim");
};

// Never throws for network or HTTP failures: they end up in `error`.
boost::asio::awaitable<FetchResult> http_fetch(FetchRequest request);

}  // namespace reelhome::sim
