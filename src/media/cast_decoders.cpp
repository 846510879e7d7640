/*
 * Decides whether picture and sound can go to a TV unchanged, from the codec, profile, pixel
 * format, level, size and channel count. The codec name picks the picture check, and there a
 * missing detail passes while a missing codec does not. The answer for every TV is the same check
 * run against a default DecoderProfile, so changing those defaults changes that answer too. Sound
 * is judged separately: MP3 passes at once, anything else must meet the stricter fragmented MP4
 * rule.
 */
#include "media/cast_decoders.h"

#include <QStringList>

#include <algorithm>

namespace reelhome {

namespace {

bool fits(const MediaInfo& info, const PictureSize& size)
{
    if (!info.width || !info.height)
        return true;
    // Compared by side, not by width and height, so an upright 1080×1920 movie fits a 1920×1080
    // limit, while 1440×1440 fails on its short side.
    const int long_side = std::max(*info.width, *info.height);
    const int short_side = std::min(*info.width, *info.height);
    return long_side <= size.long_side && short_side <= size.short_side;
}

// ffprobe gives -99 for "unknown".
bool within_level(const MediaInfo& info, int level)
{
    // That -99 lies below any real level, so it passes just as an absent level does.
    return !info.video_level || *info.video_level <= level;
}

bool decodes_h264(const MediaInfo& info, const DecoderProfile& tv)
{
    static const QStringList profiles{QStringLiteral("constrained baseline"), QStringLiteral("main"),
                                      QStringLiteral("high")};
    if (!info.video_profile.isEmpty() && !profiles.contains(info.video_profile.toLower()))
        return false;
    const QString format = info.pixel_format.toLower();
    if (!format.isEmpty() && format != QLatin1String("yuv420p") && format != QLatin1String("yuvj420p"))
        return false;
    return within_level(info, tv.h264_level) && fits(info, tv.h264_size);
}

bool decodes_hevc(const MediaInfo& info, const DecoderProfile& tv)
{
    if (!tv.hevc)
        return false;
    const QString profile = info.video_profile.toLower();
    const bool ten_bit = profile == QLatin1String("main 10");
    if (!profile.isEmpty() && profile != QLatin1String("main") && !(ten_bit && tv.hevc_main_10))
        return false;
    // 4:2:0 only; 10 bits only where Main 10 is decoded.
    const QString format = info.pixel_format.toLower();
    const bool eight_bit = format == QLatin1String("yuv420p") || format == QLatin1String("yuvj420p");
    const bool ten_bit_format = format == QLatin1String("yuv420p10le");
    // Checked apart from the profile, so a 10-bit movie whose profile is missing is still refused
    // where Main 10 is not decoded.
    if (!format.isEmpty() && !eight_bit && !(ten_bit_format && tv.hevc_main_10))
        return false;
    return within_level(info, tv.hevc_level) && fits(info, tv.hevc_size);
}

}  // namespace

PictureFit picture_fit(const MediaInfo& info, const DecoderProfile& tv)
{
    const QString codec = info.video_codec ? info.video_codec->toLower() : QString();
    if (codec == QLatin1String("h264"))
        return decodes_h264(info, tv) ? PictureFit::h264 : PictureFit::none;
    if (codec == QLatin1String("hevc"))
        return decodes_hevc(info, tv) ? PictureFit::hevc : PictureFit::none;
    return PictureFit::none;
}

bool every_tv_decodes_picture(const MediaInfo& info)
{
    // Asks for H.264 by name, so an HEVC fit could never count here.
    return picture_fit(info, DecoderProfile{}) == PictureFit::h264;
}

bool every_tv_decodes_sound(const AudioStream& stream)
{
    const QString codec = stream.codec.toLower();
    if (codec == QLatin1String("mp3"))
        return true;
    return fmp4_segments_carry_sound(stream);
}

bool fmp4_segments_carry_sound(const AudioStream& stream)
{
    if (stream.codec.toLower() != QLatin1String("aac"))
        return false;
    // HE-AAC decodes on some devices only; no profile at all is taken as
    // the common LC.
    const QString profile = stream.profile.toLower();
    const bool low_complexity = profile.isEmpty() || profile == QLatin1String("lc");
    // An unknown channel count is taken as stereo; 6 channels are refused.
    return low_complexity && stream.channels.value_or(2) <= 2;
}

}  // namespace reelhome
