#include "hls_playlist.h"

#include <QList>

namespace reelhome::sim {

std::optional<HlsPlaylistStart> read_hls_playlist_start(const QByteArray& text)
{
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QList<QByteArray> lines = body.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != "#EXTM3U")
        return std::nullopt;
    HlsPlaylistStart start;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#EXT-X-STREAM-INF"))
            start.is_master = true;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        start.first_uri = QString::fromUtf8(line);
        return start;
    }
    return std::nullopt;
}

}  // namespace reelhome::sim
