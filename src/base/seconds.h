#pragma once

#include <chrono>

namespace reelhome {

// A span or a point of a movie in seconds with a fraction, as Cast statuses,
// ffprobe and HLS playlists all count them.
using Seconds = std::chrono::duration<double>;

}  // namespace reelhome
