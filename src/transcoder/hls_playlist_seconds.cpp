#include "transcoder/hls_playlist_seconds.h"

#include <QList>

#include <cmath>

namespace reelhome {

Seconds hls_playlist_seconds(const QByteArray& playlist)
{
    static const QByteArray tag = QByteArrayLiteral("#EXTINF:");
    double total = 0;
    for (const QByteArray& raw : playlist.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(tag))
            continue;
        // The duration ends at the comma before the title. QByteArray reads
        // numbers in the C locale whatever the program's locale is, as
        // ffmpeg writes them.
        const qsizetype comma = line.indexOf(',');
        if (comma < 0)
            continue;
        bool ok = false;
        const double seconds = line.mid(tag.size(), comma - tag.size()).toDouble(&ok);
        if (ok && std::isfinite(seconds) && seconds >= 0)
            total += seconds;
    }
    return Seconds(total);
}

}  // namespace reelhome
