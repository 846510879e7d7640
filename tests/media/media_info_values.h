#pragma once

#include "media/media_info.h"

namespace reelhome {

// A MediaInfo with the members every probe fills; the details stay unknown.
inline MediaInfo media_info(const QString& path, std::optional<double> duration, const QString& container,
                            std::optional<QString> video, std::optional<QString> audio,
                            std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt)
{
    MediaInfo info;
    info.path = path;
    if (duration)
        info.duration = Seconds(*duration);
    info.container = container;
    info.video_codec = std::move(video);
    info.audio_codec = std::move(audio);
    info.width = width;
    info.height = height;
    return info;
}

}  // namespace reelhome
