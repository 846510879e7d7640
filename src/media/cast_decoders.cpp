#include "media/cast_decoders.h"

#include <QStringList>

#include <algorithm>

namespace reelhome {

bool every_tv_decodes_picture(const MediaInfo& info)
{
    if (!info.video_codec || info.video_codec->toLower() != QLatin1String("h264"))
        return false;
    static const QStringList profiles{QStringLiteral("constrained baseline"), QStringLiteral("main"),
                                      QStringLiteral("high")};
    if (!info.video_profile.isEmpty() && !profiles.contains(info.video_profile.toLower()))
        return false;
    // ffprobe gives -99 for "unknown".
    if (info.video_level && *info.video_level > 41)
        return false;
    const QString format = info.pixel_format.toLower();
    if (!format.isEmpty() && format != QLatin1String("yuv420p") && format != QLatin1String("yuvj420p"))
        return false;
    // Level 4.1's frame size is what limits it; a portrait film of the same
    // size decodes as well.
    if (info.width && info.height) {
        const int long_side = std::max(*info.width, *info.height);
        const int short_side = std::min(*info.width, *info.height);
        if (long_side > 1920 || short_side > 1080)
            return false;
    }
    return true;
}

bool every_tv_decodes_sound(const AudioStream& stream)
{
    const QString codec = stream.codec.toLower();
    if (codec == QLatin1String("mp3"))
        return true;
    if (codec != QLatin1String("aac"))
        return false;
    // HE-AAC decodes on some devices only; no profile at all is taken as
    // the common LC.
    const QString profile = stream.profile.toLower();
    const bool low_complexity = profile.isEmpty() || profile == QLatin1String("lc");
    return low_complexity && stream.channels.value_or(2) <= 2;
}

}  // namespace reelhome
