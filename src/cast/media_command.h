#pragma once

#include "base/seconds.h"
#include "cast/subtitle_look.h"

#include <variant>

namespace reelhome {

// The commands for what plays on a TV, in one value from the core down to
// the protocol, so a new one is an alternative here and its message in
// LoadTracker, and no layer between them changes.
namespace media_command {
struct Play {
    bool operator==(const Play&) const = default;
};
struct Pause {
    bool operator==(const Pause&) const = default;
};
// Also withdraws a load still under way, so that nothing starts after it.
struct Stop {
    bool operator==(const Stop&) const = default;
};
struct Seek {
    Seconds position{0};
    bool operator==(const Seek&) const = default;
};
struct HideSubtitles {
    bool operator==(const HideSubtitles&) const = default;
};
// Another of the LOAD's text tracks, by its id: no new LOAD.
struct ShowSubtitle {
    int track = 0;
    bool operator==(const ShowSubtitle&) const = default;
};
// The TV's own volume, 0 to 1.
struct SetVolume {
    double level = 1.0;
    bool operator==(const SetVolume&) const = default;
};
// The subtitles' look, changed while the movie plays: no new LOAD.
struct SetSubtitleLook {
    SubtitleLook look;
    bool operator==(const SetSubtitleLook&) const = default;
};
}  // namespace media_command

using MediaCommand = std::variant<media_command::Play, media_command::Pause, media_command::Stop, media_command::Seek,
                                  media_command::HideSubtitles, media_command::ShowSubtitle, media_command::SetVolume,
                                  media_command::SetSubtitleLook>;

}  // namespace reelhome
