#pragma once

#include "base/seconds.h"
#include "cast/subtitle_look.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// A text track sent beside the movie.
struct SubtitleTrack {
    QString url;
    QString mime = QStringLiteral("text/vtt");
    QString language = QStringLiteral("en-US");
    int id = 1;
    // What the TV's own track menu calls it.
    QString name = QStringLiteral("Subtitles");

    bool operator==(const SubtitleTrack&) const = default;
};

// One movie for the TV to load: what the LOAD request says.
struct MediaLoad {
    QString url;
    QString content_type;
    QString title;
    // Every text track the TV may show while this movie plays: the list is
    // fixed for the LOAD, and a change of track only names another id.
    std::vector<SubtitleTrack> subtitles;
    // The id of the track shown from the start; none shows none.
    std::optional<int> shown_subtitle;
    // Sent as the LOAD's textTrackStyle.
    SubtitleLook subtitle_look;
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
