#pragma once

#include "media/media_info.h"

namespace reelhome {

// Whether fragmented-MP4 segments may carry `sound` as it is: AAC-LC with
// at most two channels. Receivers that take AC-3 or E-AC-3 in an .mp4 file
// still fail on them in fMP4 HLS, and AAC is the one sound known to play
// there, so anything else is converted to stereo AAC.
bool fragmented_mp4_keeps_sound(const AudioStream& sound);

}  // namespace reelhome
