#pragma once

#include "media/media_info.h"

namespace reelhome {

// What every Cast device decodes, whatever its generation: H.264
// Constrained Baseline, Main or High, 8-bit 4:2:0, level 4.1 or lower, at
// most 1920×1080. Unknown details (a movie only guessed from its suffix)
// count as fitting, so a guess still plays as it did before anything was
// known. False when the movie has no H.264 picture at all.
bool every_tv_decodes_picture(const MediaInfo& info);

// A sound track the HLS stream can carry as it is: AAC-LC with at most two
// channels, or MP3. More channels, or AC-3, DTS and the like, play silent
// or fail on many devices.
bool every_tv_decodes_sound(const AudioStream& stream);

}  // namespace reelhome
