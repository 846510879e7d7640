#pragma once

#include "base/seconds.h"
#include "media/decoder_profile.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// One sound track of a movie, as ffprobe reports it.
struct AudioStream {
    int index = 0;  // the stream's number in the file
    QString codec;
    QString profile;  // "LC", "HE-AAC"…; empty when not given
    std::optional<int> channels;
    QString language;  // the file's tag, as written; may be empty
    bool is_default = false;

    bool operator==(const AudioStream&) const = default;
};

// What is known about one movie, from ffprobe or guessed from its suffix.
struct MediaInfo {
    QString path;
    std::optional<Seconds> duration;
    QString container;
    std::optional<QString> video_codec;
    std::optional<QString> audio_codec;
    std::optional<int> width;
    std::optional<int> height;
    // The first video stream's details; empty or none when unknown (also
    // when only guessed from the suffix).
    QString video_profile;           // "High", "Main 10"…
    std::optional<int> video_level;  // as ffprobe numbers it: 41 for 4.1
    QString pixel_format;            // "yuv420p"…
    std::optional<double> frame_rate;
    std::vector<AudioStream> audio_streams;  // in file order
    // The file's own time of the movie's first moment (MPEG-TS starts at
    // 1.4 s, say); seeks and packet times count from it.
    std::optional<Seconds> start_time;

    // True when a TV with `tv` decoders can play the file unchanged; by
    // default, every Cast device.
    bool direct_play_supported(const DecoderProfile& tv = {}) const;
    // The MIME type to name to the device.
    QString content_type() const;

    bool operator==(const MediaInfo&) const = default;
};

// The last dot-part of a file name, dot included; empty when the name has
// none, when its only dot is the first character, or when it ends in a dot.
QString file_suffix(const QString& path);

}  // namespace reelhome
