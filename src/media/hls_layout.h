#pragma once

#include <QString>

namespace reelhome {

// How a conversion is laid out and served: the playlist sits at the top of
// the conversion's folder, and the server offers that folder under
// "/hls/", so the TV's URL is ".../hls/index.m3u8".
inline const QString hls_playlist_name = QStringLiteral("index.m3u8");
inline const QString hls_route = QStringLiteral("hls");
// Fragmented-MP4 segments share one header, written once beside them and
// named by the playlist's #EXT-X-MAP; the TV fetches it before any segment.
inline const QString hls_init_segment_name = QStringLiteral("init.mp4");

}  // namespace reelhome
