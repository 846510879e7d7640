#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace reelhome::sim {

// What a player needs from an HLS playlist to start: whether it is a master
// playlist (its URIs name further playlists) and the first URI it lists.
struct HlsPlaylistStart {
    bool is_master = false;
    QString first_uri;
    // A media playlist's initialisation section (#EXT-X-MAP) for the first
    // segment: fragmented MP4 cannot be decoded without it.
    QString map_uri;
};

// None when `text` is not an HLS playlist or lists no URI yet.
std::optional<HlsPlaylistStart> read_hls_playlist_start(const QByteArray& text);

}  // namespace reelhome::sim
