/*
 * Decides whether a movie goes to a TV unchanged and, if not, which streams a live conversion
 * copies or encodes. plays_as_it_is and plan_conversion settle the sound through one helper, so
 * both mean the same audio stream. decided_alike runs that pair over several decoder profiles and
 * compares the outcomes.
 */
#include "media/conversion_plan.h"

#include "media/cast_decoders.h"
#include "media/language_tag.h"

namespace reelhome {

std::optional<int> chosen_audio_stream(const MediaInfo& info, const QLocale& locale)
{
    const std::vector<AudioStream>& streams = info.audio_streams;
    if (streams.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].is_default)
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (language_tag_matches(streams[i].language, locale.language()))
            return static_cast<int>(i);
    }
    return 0;
}

namespace {

// A `sound` out of range counts as no choice: with two streams, 5 or -1 falls through to
// chosen_audio_stream. A movie without audio streams gives 0, so check the bounds before indexing
// with the result.
int sound_that_plays(const MediaInfo& info, const QLocale& locale, std::optional<int> sound)
{
    if (sound && *sound >= 0 && static_cast<std::size_t>(*sound) < info.audio_streams.size())
        return *sound;
    return chosen_audio_stream(info, locale).value_or(0);
}

}  // namespace

bool plays_as_it_is(const MediaInfo& info, const QLocale& locale, std::optional<int> sound, const DecoderProfile& tv)
{
    return info.direct_play_supported(tv) && sound_that_plays(info, locale, sound) == 0;
}

ConversionPlan plan_conversion(const MediaInfo& info, const QLocale& locale, CastStep step, std::optional<int> sound,
                               const DecoderProfile& tv)
{
    ConversionPlan plan;
    plan.audio_stream = sound_that_plays(info, locale, sound);
    // A guess by suffix knows no details; only what ffprobe saw is copied.
    const PictureFit fit =
        step == CastStep::encode_picture || info.pixel_format.isEmpty() ? PictureFit::none : picture_fit(info, tv);
    plan.copy_video = fit != PictureFit::none;
    plan.segments = fit == PictureFit::hevc ? SegmentFormat::fmp4 : SegmentFormat::mpeg_ts;
    // audio_stream is 0 even when the movie has no audio, hence the size check before indexing.
    // The segments must be settled first, because they select the rule the sound is held to.
    if (step == CastStep::as_decided && static_cast<std::size_t>(plan.audio_stream) < info.audio_streams.size()) {
        const AudioStream& chosen = info.audio_streams[static_cast<std::size_t>(plan.audio_stream)];
        plan.copy_audio =
            plan.segments == SegmentFormat::fmp4 ? fmp4_segments_carry_sound(chosen) : every_tv_decodes_sound(chosen);
    }
    return plan;
}

ConversionPlan in_fmp4_segments(ConversionPlan plan, const MediaInfo& info)
{
    plan.segments = SegmentFormat::fmp4;
    const auto chosen = static_cast<std::size_t>(plan.audio_stream);
    // Copying can only be turned off here: a plan that already encodes its sound keeps doing so.
    plan.copy_audio =
        plan.copy_audio && chosen < info.audio_streams.size() && fmp4_segments_carry_sound(info.audio_streams[chosen]);
    return plan;
}

bool decided_alike(const MediaInfo& info, const QLocale& locale, std::optional<int> sound,
                   const std::vector<DecoderProfile>& profiles)
{
    // The outer optional tells whether a first outcome exists; an empty inner one stands for
    // direct play. No profiles, or just one, gives true.
    std::optional<std::optional<ConversionPlan>> first;
    for (const DecoderProfile& tv : profiles) {
        const std::optional<ConversionPlan> decided =
            plays_as_it_is(info, locale, sound, tv)
                ? std::nullopt
                : std::optional<ConversionPlan>(plan_conversion(info, locale, CastStep::as_decided, sound, tv));
        if (!first)
            first = decided;
        else if (*first != decided)
            return false;
    }
    return true;
}

}  // namespace reelhome
