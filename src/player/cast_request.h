#pragma once

#include "base/seconds.h"
#include "cast/subtitle_look.h"

#include "cast/cast_device.h"
#include "media/conversion_plan.h"

#include <QString>

#include <optional>

namespace reelhome {

// A stream inside the movie that a preparation extracts when no subtitle
// file is chosen.
struct MovieSubtitleChoice {
    QString movie;
    int stream_index = 0;

    bool operator==(const MovieSubtitleChoice&) const = default;
};

// One thing the person asked to cast, fixed when asked: later choices in the
// window never change a request, and a restart re-issues the request that
// plays with another start.
struct CastRequest {
    QString movie;
    // A subtitle file wins over a stream inside the movie.
    std::optional<QString> subtitle_file;
    std::optional<MovieSubtitleChoice> movie_subtitle;
    // Neither is known yet: the preparation looks for a file beside the
    // movie, else a text stream inside it.
    bool find_subtitles = false;
    CastDevice device;
    Seconds start_at{0};
    SubtitleLook subtitle_look;
    // Past `as_decided` once the TV could not play what it was sent.
    CastStep step = CastStep::as_decided;

    bool operator==(const CastRequest&) const = default;
};

}  // namespace reelhome
