/*
 * Scans a playlist line by line up to its first URI, collecting on the way what the tags before it
 * say. Tags after that URI are not looked at.
 */
#include "cast-receiver-sim/hls_playlist.h"

#include <QList>

namespace reelhome::sim {

namespace {

// NAME="value" in a tag's attribute list; empty when absent.
QString quoted_attribute(const QByteArray& line, const QByteArray& name)
{
    // The key is compared only right after the colon or a comma, so a longer name that ends in URI
    // does not match. For #EXT-X-MAP:URI="init.mp4" the result is init.mp4.
    const QByteArray key = name + "=\"";
    qsizetype at = line.indexOf(':');
    while (at >= 0) {
        const qsizetype begin = at + 1;
        if (line.mid(begin, key.size()) == key) {
            const qsizetype end = line.indexOf('"', begin + key.size());
            return end < 0 ? QString() : QString::fromUtf8(line.mid(begin + key.size(), end - begin - key.size()));
        }
        at = line.indexOf(',', begin);
    }
    return {};
}

}  // namespace

std::optional<HlsPlaylistStart> read_hls_playlist_start(const QByteArray& text)
{
    QByteArray body = text;
    // A UTF-8 byte order mark would otherwise make the #EXTM3U comparison fail.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QList<QByteArray> lines = body.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != "#EXTM3U")
        return std::nullopt;
    HlsPlaylistStart start;
    for (const QByteArray& raw : lines) {
        // Trimming also removes the carriage return of CRLF line ends.
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#EXT-X-STREAM-INF"))
            start.is_master = true;
        if (line.startsWith("#EXT-X-MAP:"))
            start.map_uri = quoted_attribute(line, "URI");
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        start.first_uri = QString::fromUtf8(line);
        return start;
    }
    return std::nullopt;
}

}  // namespace reelhome::sim
