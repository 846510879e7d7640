#pragma once

#include <QString>

namespace reelhome {

// How a conversion is laid out and served: the playlist sits at the top of
// the conversion's folder, and the server offers that folder under
// "/hls/", so the TV's URL is ".../hls/index.m3u8".
inline const QString hls_playlist_name = QStringLiteral("index.m3u8");
inline const QString hls_route = QStringLiteral("hls");

}  // namespace reelhome
