#pragma once

#include <QByteArray>

namespace reelhome {

// How many seconds of film an HLS media playlist lists: the sum of its
// #EXTINF durations. Lines that do not read as one are skipped, so a
// playlist caught half-written counts what it holds so far.
double hls_playlist_seconds(const QByteArray& playlist);

}  // namespace reelhome
