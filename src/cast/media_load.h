#pragma once

#include "base/seconds.h"
#include "cast/subtitle_look.h"

#include <QString>

#include <optional>

namespace reelhome {

// A text track sent beside the movie.
struct SubtitleTrack {
    QString url;
    QString mime = QStringLiteral("text/vtt");
    QString language = QStringLiteral("en-US");
    int id = 1;
    // Sent as the LOAD's textTrackStyle.
    SubtitleLook look;

    bool operator==(const SubtitleTrack&) const = default;
};

// One movie for the TV to load: what the LOAD request says.
struct MediaLoad {
    QString url;
    QString content_type;
    QString title;
    std::optional<SubtitleTrack> subtitles;
    bool autoplay = true;
    QString stream_type = QStringLiteral("BUFFERED");
    // Where in the movie the TV starts; zero is its beginning.
    Seconds start_at{0};
    // HLS in fragmented MP4 segments: a receiver not told so reads them as
    // MPEG-TS and keeps loading for ever.
    bool fmp4_segments = false;

    bool operator==(const MediaLoad&) const = default;
};

}  // namespace reelhome
