#pragma once

#include "server/http_response.h"
#include "server/request_head.h"
#include "server/served_content.h"

#include <QString>

#include <optional>
#include <string_view>

namespace reelhome {

// Answers the one request of a connection from what ServedContent names and
// what is on disk. It decides the whole response, opening the file to send
// when there is one, but does no network I/O: the connection streams the
// file span afterwards.
class MediaRequestHandler {
public:
    // `peer`, the asking address in dotted form, is noted with the request's
    // User-Agent; empty for none.
    MediaRequestHandler(const ServedContent& content, const RequestHead& request, QString peer = {});

    // Dispatches on the method; parse_request_head admits only these three.
    HttpResponse handle();

    // The server keeps no request log.
    void log_message(std::string_view) const {}

private:
    HttpResponse _options() const;
    HttpResponse _serve(bool send_body) const;
    HttpResponse _serve_file(const QString& path, bool send_body,
                             const std::optional<QString>& content_type = std::nullopt,
                             bool allow_ranges = false) const;
    static void _cors_headers(HttpResponse& response);
    HttpResponse _serve_hls(const QString& directory, const QString& relative, bool send_body) const;

    QString _user_agent() const;

    const ServedContent& _content;
    const RequestHead& _request;
    QString _peer;
};

// Raw bytes of a request head to the response that the server sends:
// rejections (400, 414, 431, 501, 505) or the handler's answer; `peer` as
// for the handler.
HttpResponse respond_to_request(std::string_view head, const ServedContent& content, const QString& peer = {});

}  // namespace reelhome
