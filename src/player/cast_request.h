#pragma once

#include "base/seconds.h"
#include "cast/subtitle_look.h"

#include "cast/cast_device.h"
#include "media/conversion_plan.h"
#include "player/subtitle_option.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// One thing the person asked to cast, fixed when asked: later choices in the
// window never change a request, and a restart re-issues the request that
// plays with another start.
struct CastRequest {
    QString movie;
    // Every text track the LOAD lists, and the one shown from the start.
    std::vector<SubtitleOption> subtitles;
    std::optional<int> shown_subtitle;
    // The movie's tracks are not known yet: the preparation looks for the
    // files beside it and the streams inside it, and shows the default.
    bool find_subtitles = false;
    // Positive shows the cues later.
    Seconds subtitle_delay{0};
    // The sound track chosen, counted among the movie's; none plays the
    // default.
    std::optional<int> sound;
    CastDevice device;
    Seconds start_at{0};
    SubtitleLook subtitle_look;
    // Past `as_decided` once the TV could not play what it was sent.
    CastStep step = CastStep::as_decided;

    bool operator==(const CastRequest&) const = default;
};

}  // namespace reelhome
