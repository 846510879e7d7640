#pragma once

#include "media/decoder_profile.h"
#include "media/media_info.h"

#include <QLocale>

#include <optional>
#include <vector>

namespace reelhome {

// How far a cast has stepped down after the TV could not play what it was
// sent. Each step is taken at most once per cast, in this order.
enum class CastStep {
    as_decided,      // what the movie's streams call for
    convert_sound,   // live conversion: the picture copied if it may be, the sound converted
    encode_picture,  // live conversion with everything encoded
};

// How an HLS conversion cuts its segments: MPEG-TS carries H.264 only;
// HEVC needs fragmented MP4, which the TV must be told of in the LOAD.
enum class SegmentFormat { mpeg_ts, fmp4 };

// What a live conversion does with each stream.
struct ConversionPlan {
    bool copy_video = false;
    bool copy_audio = false;
    int audio_stream = 0;  // which of the movie's audio streams, counted from 0
    SegmentFormat segments = SegmentFormat::mpeg_ts;

    bool operator==(const ConversionPlan&) const = default;
};

// The audio stream to play, counted among the audio streams: the one marked
// default, else the first in the language of `locale`, else the first.
// None when the movie has no sound track known.
std::optional<int> chosen_audio_stream(const MediaInfo& info, const QLocale& locale);

// True when the TV is sent the file unchanged: the direct-play rule holds
// for its decoders `tv` and the sound that plays is the file's first (a TV
// plays only that). `sound`, counted among the audio streams, is the one
// the person chose; none (or one the movie lacks) leaves the choice to
// chosen_audio_stream. By default the TV decodes what every TV does.
bool plays_as_it_is(const MediaInfo& info, const QLocale& locale, std::optional<int> sound = std::nullopt,
                    const DecoderProfile& tv = {});

// What a live conversion of `info` does at `step` for a TV with decoders
// `tv`; `sound` as above. A picture the TV decodes is copied, HEVC into
// fragmented MP4 segments; anything else is encoded to H.264 in MPEG-TS.
ConversionPlan plan_conversion(const MediaInfo& info, const QLocale& locale, CastStep step,
                               std::optional<int> sound = std::nullopt, const DecoderProfile& tv = {});

// `plan` with its segments in fragmented MP4, whatever its picture; the
// sound is copied only where fMP4 segments carry it.
ConversionPlan in_fmp4_segments(ConversionPlan plan, const MediaInfo& info);

// True when TVs of every one of `profiles` get the same: all direct play,
// or all the same conversion. `sound` as above.
bool decided_alike(const MediaInfo& info, const QLocale& locale, std::optional<int> sound,
                   const std::vector<DecoderProfile>& profiles);

}  // namespace reelhome
