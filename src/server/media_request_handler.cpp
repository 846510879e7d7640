/*
 * Turns the bytes of one request head into a complete response. respond_to_request answers a head
 * that fails to parse with an error page; otherwise handle() reports the User-Agent to
 * ServedContent, answers OPTIONS itself and passes the rest to _serve, which picks a route by
 * path. The movie, subtitle and HLS routes all end in _serve_file, which opens the file and hands
 * the descriptor over in the response. A handler holds references to the content and the request,
 * so both must outlive it. Connection threads share the table of MIME types behind a mutex.
 */
#include "server/media_request_handler.h"

#include "media/hls_layout.h"
#include "media/mime_type.h"
#include "server/byte_range.h"
#include "server/request_path.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace reelhome {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view media_route = "/media";
const QString subtitles_prefix = QStringLiteral("/subtitles/");
const QString hls_prefix = QLatin1Char('/') + hls_route + QLatin1Char('/');

HttpResponse not_found(bool send_body)
{
    return error_response(404, "Not Found", "Nothing matches the given URI", send_body);
}

HttpResponse forbidden(bool send_body)
{
    return error_response(403, "Forbidden", "Request forbidden -- authorization will not help", send_body);
}

std::optional<QString> mime_type_by_name(const QString& path)
{
    // The lookup matches glob patterns, compiling them each time, and its
    // answer depends on the name alone; the movie's name comes with every
    // range request of a playback. Never destroyed: connection threads may
    // still answer while the program exits.
    static std::mutex& mutex = *new std::mutex;
    // An empty optional is stored as well, so a name without a type is not looked up again.
    static QHash<QString, std::optional<QString>>& known = *new QHash<QString, std::optional<QString>>;
    const QString name = QFileInfo(path).fileName();
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.constFind(name); found != known.cend())
            return *found;
    }
    // Looked up outside the lock, so a slow match does not hold up other threads. Two threads may
    // both miss the same name; the later insert then just replaces an equal value.
    std::optional<QString> type = mime_type_for_name(name);
    std::lock_guard lock(mutex);
    if (known.size() >= 256)
        known.clear();  // names of passing HLS segments must not pile up
    known.insert(name, type);
    return type;
}

fs::path to_filesystem_path(const QString& path)
{
    // The file system cannot name a path with a NUL in it, and silently
    // cutting the path there could point somewhere else entirely.
    if (path.contains(QChar(u'\0')))
        throw std::runtime_error("The requested path holds a NUL character");
    const QByteArray encoded = QFile::encodeName(path);
    return fs::path(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

// Resolves symbolic links and ".." in the part that exists and tidies the rest by text alone, so a
// missing file still gives a path to compare. is_within depends on this, as it takes the
// components as they stand.
fs::path resolved(const fs::path& path)
{
    return fs::weakly_canonical(fs::absolute(path));
}

// Compares whole components, not characters: "/srv/hls2/a" is not within "/srv/hls", because
// "hls2" differs from "hls", though a string prefix test would accept it. A path counts as within
// itself.
bool is_within(const fs::path& candidate, const fs::path& base)
{
    auto c = candidate.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++c) {
        if (b->empty() && std::next(b) == base.end())
            break;  // a trailing separator of the base
        if (c == candidate.end() || *c != *b)
            return false;
    }
    return true;
}

}  // namespace

MediaRequestHandler::MediaRequestHandler(const ServedContent& content, const RequestHead& request, QString peer)
    : _content(content), _request(request), _peer(std::move(peer))
{
}

// A missing header gives an empty string, and bytes that are not valid UTF-8 are replaced rather
// than refused.
QString MediaRequestHandler::_user_agent() const
{
    const std::optional<std::string_view> agent = _request.header("User-Agent");
    return agent ? QString::fromUtf8(agent->data(), static_cast<qsizetype>(agent->size())) : QString();
}

HttpResponse MediaRequestHandler::handle()
{
    // The TV names its kind in every request; what it decodes follows.
    if (!_peer.isEmpty() && _request.header("User-Agent"))
        _content.heard_from(_peer, _user_agent());
    if (_request.method == "OPTIONS")
        return _options();
    // HEAD takes the same path as GET with the body left out, so its headers, Content-Length
    // included, describe what a GET would send.
    return _serve(_request.method == "GET");
}

void MediaRequestHandler::_cors_headers(HttpResponse& response)
{
    response.add_header("Access-Control-Allow-Origin", "*");
    response.add_header("Cache-Control", "no-store, max-age=0");
}

// Answers the question a browser asks before some cross-origin requests. The target is not looked
// at, so an unknown path gets this 204 too.
HttpResponse MediaRequestHandler::_options() const
{
    HttpResponse response;
    response.status = 204;
    response.reason = "No Content";
    _cors_headers(response);
    response.add_header("Access-Control-Allow-Headers", "Range, Content-Type");
    response.add_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
    return response;
}

// A route that matches but has nothing to serve falls through to the 404 at the end. The movie's
// path must match whole; the other two are prefixes, and the rest names the file.
HttpResponse MediaRequestHandler::_serve(bool send_body) const
{
    const QString path = decode_request_path(_request.target);

    if (path == QLatin1String(media_route.data(), static_cast<qsizetype>(media_route.size()))) {
        if (const auto movie = _content.media_file())
            return _serve_file(*movie, send_body, std::nullopt, true);
    }
    if (path.startsWith(subtitles_prefix)) {
        // Ranges are off for subtitles: a Range header is ignored and the whole file goes out with
        // status 200.
        if (const auto subtitle = _content.subtitle_file(path.mid(subtitles_prefix.size())))
            return _serve_file(*subtitle, send_body, QStringLiteral("text/vtt; charset=utf-8"), false);
    }
    if (path.startsWith(hls_prefix)) {
        if (const auto directory = _content.hls_directory_for(_user_agent()))
            return _serve_hls(*directory, path.mid(hls_prefix.size()), send_body);
    }
    return not_found(send_body);
}

HttpResponse MediaRequestHandler::_serve_hls(const QString& directory, const QString& relative, bool send_body) const
{
    const fs::path base = resolved(to_filesystem_path(directory));
    // A relative part starting with "/" is absolute and replaces the base in
    // the join; the containment test below then refuses it.
    const fs::path candidate = resolved(base / to_filesystem_path(relative));
    // Tested before existence, so a path outside the directory gets 403 whether or not a file is
    // there. With "/tmp/hls" as the directory, "../x" resolves to "/tmp/x" and is refused.
    if (!is_within(candidate, base))
        return forbidden(send_body);

    std::error_code error;
    // The error_code form turns a failed lookup into a 404 instead of an exception. Directories
    // end here too, the base itself included.
    if (!fs::is_regular_file(candidate, error))
        return not_found(send_body);

    // This is the resolved path, so a symbolic link gets its type from the name of its target.
    const QString file = QFile::decodeName(QByteArray::fromStdString(candidate.string()));
    std::optional<QString> type;
    if (file.endsWith(QLatin1String(".m3u8")))
        type = QStringLiteral("application/vnd.apple.mpegurl");
    else if (file.endsWith(QLatin1String(".ts")))
        type = QStringLiteral("video/mp2t");
    // Fragmented-MP4 segments and their header: MP4 to a player, whatever
    // the system's type database calls ".m4s" (often nothing).
    else if (file.endsWith(QLatin1String(".m4s")) || file.endsWith(QLatin1String(".mp4")))
        type = QStringLiteral("video/mp4");
    else
        type = mime_type_by_name(file);
    return _serve_file(file, send_body, type, true);
}

HttpResponse MediaRequestHandler::_serve_file(const QString& path, bool send_body,
                                              const std::optional<QString>& content_type, bool allow_ranges) const
{
    // The size comes from the opened file, so a playlist that is replaced
    // meanwhile cannot give the head of one version and the bytes of another.
    const QByteArray encoded = QFile::encodeName(path);
    if (path.contains(QChar(u'\0')))
        return not_found(send_body);
    // Opened for HEAD as well, since the size is read from the descriptor. Any failure to open, a
    // lack of permission included, is answered as 404.
    UniqueFd file(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0)
        return not_found(send_body);
    const auto size = static_cast<std::uint64_t>(info.st_size);

    std::optional<ByteRange> range;
    if (allow_ranges) {
        try {
            range = parse_range_header(_request.header("Range"), size);
        } catch (const std::runtime_error&) {
            HttpResponse refused;
            refused.status = 416;
            refused.reason = "Requested Range Not Satisfiable";
            _cors_headers(refused);
            refused.add_header("Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
    }

    const std::uint64_t first = range ? range->first : 0;
    // Both ends of a range are inclusive, hence the 1: bytes 500 to 999 of a 1000-byte file give a
    // length of 500 and "bytes 500-999/1000".
    const std::uint64_t length = range ? range->last - range->first + 1 : size;

    HttpResponse response;
    response.status = range ? 206 : 200;
    response.reason = range ? "Partial Content" : "OK";
    _cors_headers(response);
    // The caller's type wins. When neither the caller nor the name gives one, the file goes out as
    // plain bytes.
    const std::optional<QString> type = content_type ? content_type : mime_type_by_name(path);
    response.add_header("Content-Type", type ? type->toStdString() : "application/octet-stream");
    response.add_header("Content-Length", std::to_string(length));
    if (allow_ranges)
        response.add_header("Accept-Ranges", "bytes");
    if (range)
        response.add_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                 std::to_string(range->last) + "/" + std::to_string(size));
    // The response takes over the descriptor here. For HEAD or an empty file it stays with `file`
    // and closes on return.
    if (send_body && length > 0)
        response.file = FileSpan{std::move(file), first, length};
    return response;
}

HttpResponse respond_to_request(std::string_view head, const ServedContent& content, const QString& peer)
{
    auto parsed = parse_request_head(head);
    if (auto* rejection = std::get_if<RequestRejection>(&parsed)) {
        // A rejected head has no parsed method, so it is read from the raw bytes. The space
        // belongs to the test: "HEADX" is not HEAD. A response to HEAD must not carry a body.
        const bool is_head = head.substr(0, 5) == "HEAD ";
        return error_response(rejection->status, rejection->description, rejection->explanation, !is_head);
    }
    // The handler refers to this object inside `parsed`, which therefore has to live until
    // handle() returns.
    const auto& request = std::get<RequestHead>(parsed);
    return MediaRequestHandler(content, request, peer).handle();
}

}  // namespace reelhome
