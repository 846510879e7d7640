/*
 * Works out what kind of Cast TV is being dealt with and what that kind can decode. tv_kind_from
 * judges by User-Agent and model name, kinds_of_model lists what the model name alone leaves open,
 * and decoder_profile turns a kind into limits. Signs that settle nothing give unknown, which gets
 * the default DecoderProfile.
 */
#include "media/tv_kind.h"

#include <array>
#include <utility>

namespace reelhome {

namespace {

constexpr PictureSize full_hd{1920, 1080};
constexpr PictureSize four_k{4096, 2160};
// HEVC level 5.1 as ffprobe numbers it.
constexpr int hevc_level_5_1 = 153;

// Read in both directions, by tv_kind_name and tv_kind_named. The words are kept in the settings,
// so changing one makes a stored kind unreadable, and a kind without a row would be stored as
// "unknown".
const std::array<std::pair<TvKind, const char*>, 7> names{{
    {TvKind::unknown, "unknown"},
    {TvKind::chromecast_first_generations, "chromecast-1st-2nd"},
    {TvKind::chromecast_third_generation, "chromecast-3rd"},
    {TvKind::chromecast_ultra, "chromecast-ultra"},
    {TvKind::google_tv, "google-tv"},
    {TvKind::google_tv_hd, "google-tv-hd"},
    {TvKind::google_tv_streamer, "google-tv-streamer"},
}};

DecoderProfile with_hevc(int h264_level, PictureSize h264_size, PictureSize hevc_size)
{
    // The values are positional and must follow the order of DecoderProfile's fields.
    return DecoderProfile{h264_level, h264_size, true, true, hevc_level_5_1, hevc_size};
}

}  // namespace

DecoderProfile decoder_profile(TvKind kind)
{
    switch (kind) {
        case TvKind::unknown:
        case TvKind::chromecast_first_generations:
            return DecoderProfile{};
        case TvKind::chromecast_third_generation:
            // The fields not given here keep their defaults.
            return DecoderProfile{42, full_hd};
        case TvKind::chromecast_ultra:
            // 4K only in HEVC: level 4.2 caps its H.264 at 1080p60.
            return with_hevc(42, full_hd, four_k);
        case TvKind::google_tv:
            return with_hevc(51, four_k, four_k);
        case TvKind::google_tv_hd:
            // It takes 4K HEVC but plays it at a few frames a second.
            return with_hevc(41, full_hd, full_hd);
        case TvKind::google_tv_streamer:
            return with_hevc(52, four_k, four_k);
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn about a kind that has no profile.
    return DecoderProfile{};
}

TvKind tv_kind_from(const QString& user_agent, const QString& model_name)
{
    const bool cast_receiver = user_agent.contains(QLatin1String("CrKey/"));
    // Comes before the model names, so a 32-bit receiver stays a first generation even if it
    // announces "Chromecast Ultra".
    if (cast_receiver && user_agent.contains(QLatin1String("armv7l")))
        return TvKind::chromecast_first_generations;
    const QString model = model_name.trimmed();
    if (model == QLatin1String("Chromecast Ultra"))
        return TvKind::chromecast_ultra;
    if (model == QLatin1String("Chromecast HD"))
        return TvKind::google_tv_hd;
    if (model == QLatin1String("Google TV Streamer"))
        return TvKind::google_tv_streamer;
    // The named models above need no User-Agent; a plain "Chromecast" does, so with an empty one
    // it ends here as unknown.
    if (model != QLatin1String("Chromecast") || !cast_receiver)
        return TvKind::unknown;
    if (user_agent.contains(QLatin1String("DeviceType/AndroidTV")))
        return TvKind::google_tv;
    if (user_agent.contains(QLatin1String("X11; Linux aarch64")))
        return TvKind::chromecast_ultra;
    return TvKind::unknown;
}

std::vector<TvKind> kinds_of_model(const QString& model_name)
{
    const TvKind known = tv_kind_from(QString(), model_name);
    if (known != TvKind::unknown || model_name.trimmed() != QLatin1String("Chromecast"))
        return {known};
    // These are the kinds tv_kind_from can still return for "Chromecast" once it has a User-Agent,
    // apart from unknown. The two must change together.
    return {TvKind::chromecast_first_generations, TvKind::google_tv, TvKind::chromecast_ultra};
}

QString tv_kind_name(TvKind kind)
{
    for (const auto& [each, name] : names)
        if (each == kind)
            return QLatin1String(name);
    return QStringLiteral("unknown");
}

std::optional<TvKind> tv_kind_named(const QString& name)
{
    for (const auto& [kind, each] : names)
        if (name == QLatin1String(each))
            return kind;
    // A word outside the table gives nullopt, while "unknown" is in the table and gives
    // TvKind::unknown.
    return std::nullopt;
}

}  // namespace reelhome
