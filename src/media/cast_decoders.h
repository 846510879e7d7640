#pragma once

#include "media/decoder_profile.h"
#include "media/media_info.h"

namespace reelhome {

// How a TV takes a movie's picture unchanged: not at all, as H.264 (which
// MPEG-TS segments carry) or as HEVC (fragmented MP4 segments only).
enum class PictureFit { none, h264, hevc };

// H.264 Constrained Baseline, Main or High, 8-bit 4:2:0, up to the TV's
// level and size; HEVC Main (or Main 10 where the TV has it) up to its
// level and size. Unknown details (a movie only guessed from its suffix)
// count as fitting, so a guess still plays as it did before anything was
// known.
PictureFit picture_fit(const MediaInfo& info, const DecoderProfile& tv);

// What every Cast device decodes, whatever its generation: H.264
// Constrained Baseline, Main or High, 8-bit 4:2:0, level 4.1 or lower, at
// most 1920×1080. False when the movie has no H.264 picture at all.
bool every_tv_decodes_picture(const MediaInfo& info);

// A sound track the HLS stream can carry as it is: AAC-LC with at most two
// channels, or MP3. More channels, or AC-3, DTS and the like, play silent
// or fail on many devices.
bool every_tv_decodes_sound(const AudioStream& stream);

// Fragmented MP4 segments keep to stereo AAC-LC: other sound in them is not
// reliably played, even by TVs that take it in an .mp4.
bool fmp4_segments_carry_sound(const AudioStream& stream);

}  // namespace reelhome
