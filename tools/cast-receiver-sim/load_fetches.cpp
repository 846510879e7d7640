/*
 * Carries out the fetches a LOAD causes and turns the first one that goes wrong into a refusal
 * text. fetch takes one of two paths, a single ranged request for a plain file or the playlist
 * walk of fetch_hls_start, and both then go on to the text tracks. The helpers report failure by
 * throwing LoadRefused, which fetch catches, so nothing later in the sequence is requested.
 * Requests go through fetch_one one at a time, each awaited before the next is made.
 */
#include "cast-receiver-sim/load_fetches.h"

#include "cast-receiver-sim/hls_playlist.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace reelhome::sim {

namespace asio = boost::asio;

namespace {

// A fetch that fails the load; the text goes to the log only.
class LoadRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No receiver reads more of a movie than this before it plays.
constexpr std::size_t start_bytes = 256 * 1024;

// Open-ended, so the range itself sets no limit; the byte count goes into the request separately.
// Optional because requests for playlists, initialisation sections and subtitles carry no range.
const std::optional<QString> whole_file = QStringLiteral("bytes=0-");

}  // namespace

LoadFetches::LoadFetches(EventLog& log, QString user_agent) : _log(log), _user_agent(std::move(user_agent)) {}

bool LoadFetches::is_hls(const QJsonObject& media)
{
    // Trimming and lower case let " Application/X-MPEGURL" match. The path test below leaves out
    // the query, so "/movie.M3U8?x=1" counts as HLS whatever its content type.
    const QString type = media.value(QStringLiteral("contentType")).toString().trimmed().toLower();
    return type == QLatin1String("application/vnd.apple.mpegurl") || type == QLatin1String("application/x-mpegurl") ||
           QUrl(media.value(QStringLiteral("contentId")).toString())
               .path()
               .endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

asio::awaitable<LoadFetches::Outcome> LoadFetches::fetch(QJsonObject media)
{
    const QString content_id = media.value(QStringLiteral("contentId")).toString();
    Outcome outcome;
    try {
        // Also true when contentId is missing or not a string, since toString() then gives an
        // empty string.
        if (content_id.isEmpty())
            throw LoadRefused("LOAD without media.contentId");
        if (is_hls(media)) {
            // The flag is written straight into outcome, so it can be true even when a later fetch
            // fails. Callers have to look at refusal first.
            outcome.stream_start = co_await fetch_hls_start(QUrl(content_id), outcome.fragmented_mp4);
        } else {
            // The video element reads the file itself: no CORS needed.
            const FetchRequest file_request{QUrl(content_id), whole_file, start_bytes, false};
            const FetchResult file = co_await fetch_one(QStringLiteral("media"), file_request);
            if (!file.ok())
                throw LoadRefused("media fetch failed");
        }
        co_await fetch_text_tracks(media);
    } catch (const LoadRefused& error) {
        // Other exception types are not turned into a refusal; they pass on to whoever awaits
        // fetch.
        outcome.refusal = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

asio::awaitable<QByteArray> LoadFetches::fetch_hls_start(QUrl playlist_url, bool& fragmented_mp4)
{
    // A player reads the playlist, follows a master playlist to its first
    // variant, then starts with the first segment; scripts fetch all of it,
    // so each answer needs CORS headers.
    QByteArray stream_start;
    // At most two rounds: a master playlist at depth 0 is replaced by its first entry, and another
    // master at depth 1 is refused, so playlists that name each other cannot loop for ever.
    for (int depth = 0;; ++depth) {
        const FetchRequest playlist_request{playlist_url, std::nullopt, 64 * 1024, true};
        const FetchResult playlist = co_await fetch_one(QStringLiteral("playlist"), playlist_request);
        if (!playlist.ok())
            throw LoadRefused("playlist fetch failed");
        if (!playlist.cors())
            throw LoadRefused("playlist without Access-Control-Allow-Origin");
        const auto start = read_hls_playlist_start(playlist.body);
        if (!start)
            throw LoadRefused("not an HLS playlist, or it lists nothing");
        // Relative names resolve against the playlist that holds them: "/a/master.m3u8" naming
        // "v/low.m3u8" gives "/a/v/low.m3u8", and "0.ts" in that one gives "/a/v/0.ts".
        const QUrl next = playlist_url.resolved(QUrl(start->first_uri));
        if (start->is_master && depth == 0) {
            playlist_url = next;
            continue;
        }
        if (start->is_master)
            throw LoadRefused("master playlist names another master playlist");
        if (!start->map_uri.isEmpty()) {
            fragmented_mp4 = true;
            const FetchRequest init_request{playlist_url.resolved(QUrl(start->map_uri)), std::nullopt, start_bytes,
                                            true};
            const FetchResult init = co_await fetch_one(QStringLiteral("init"), init_request);
            if (!init.ok())
                throw LoadRefused("initialisation section fetch failed");
            if (!init.cors())
                throw LoadRefused("initialisation section without Access-Control-Allow-Origin");
            // The initialisation section has to come before the segment: it holds the track setup
            // without which a fragmented MP4 segment cannot be decoded.
            stream_start = init.body;
        }
        const FetchRequest segment_request{next, whole_file, start_bytes, true};
        const FetchResult segment = co_await fetch_one(QStringLiteral("segment"), segment_request);
        if (!segment.ok())
            throw LoadRefused("first segment fetch failed");
        if (!segment.cors())
            throw LoadRefused("segment without Access-Control-Allow-Origin");
        stream_start += segment.body;
        co_return stream_start;
    }
}

asio::awaitable<void> LoadFetches::fetch_text_tracks(QJsonObject media)
{
    // A LOAD without tracks gives an empty array and no fetch. Each TEXT track is fetched, whether
    // or not the LOAD makes it active.
    for (const QJsonValue& value : media.value(QStringLiteral("tracks")).toArray()) {
        const QJsonObject track = value.toObject();
        if (track.value(QStringLiteral("type")).toString() != QLatin1String("TEXT"))
            continue;
        const FetchRequest text_request{QUrl(track.value(QStringLiteral("trackContentId")).toString()), std::nullopt,
                                        start_bytes, false};
        const FetchResult text = co_await fetch_one(QStringLiteral("subtitle"), text_request);
        if (!text.ok())
            throw LoadRefused("subtitle fetch failed");
        if (!text.cors())
            throw LoadRefused("subtitle without Access-Control-Allow-Origin");
    }
}

// The log entry is written before the caller looks at the result, so a fetch that leads to a
// refusal is logged as well. The user agent is set here, so callers leave it out.
asio::awaitable<FetchResult> LoadFetches::fetch_one(QString purpose, FetchRequest request)
{
    request.user_agent = _user_agent;
    FetchResult result = co_await http_fetch(std::move(request));
    QJsonObject fields = result.to_json();
    fields.insert(QStringLiteral("purpose"), purpose);
    _log.write(QStringLiteral("fetch"), fields);
    co_return result;
}

}  // namespace reelhome::sim
