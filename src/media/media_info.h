#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// What is known about one movie, from ffprobe or guessed from its suffix.
struct MediaInfo {
    QString path;
    std::optional<double> duration;
    QString container;
    std::optional<QString> video_codec;
    std::optional<QString> audio_codec;
    std::optional<int> width;
    std::optional<int> height;

    // True when a Cast device can play the file unchanged.
    bool direct_play_supported() const;
    // The MIME type to name to the device.
    QString content_type() const;

    bool operator==(const MediaInfo&) const = default;
};

// The last dot-part of a file name, dot included; empty when the name has
// none, when its only dot is the first character, or when it ends in a dot.
QString file_suffix(const QString& path);

}  // namespace reelhome
