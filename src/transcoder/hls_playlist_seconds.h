#pragma once

#include "base/seconds.h"

#include <QByteArray>

namespace reelhome {

// How much film an HLS media playlist lists: the sum of its
// #EXTINF durations. Lines that do not read as one are skipped, so a
// playlist caught half-written counts what it holds so far.
Seconds hls_playlist_seconds(const QByteArray& playlist);

}  // namespace reelhome
