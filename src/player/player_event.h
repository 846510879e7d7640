#pragma once

#include "base/seconds.h"

#include "player/player_state.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace reelhome {

// What happened at one instant, told beside the state so that no front-end
// has to work it out by comparing two states.
struct PlayerEvent {
    enum class Kind {
        cast_started,            // a new movie is on its way to the TV: `item`
        restart_landed,          // a restart of what plays reached the TV: `position`
        seek_landed,             // the TV moved to `position`
        cast_ended,              // the TV ended the movie: `ending`
        cast_failed,             // a cast could not start: `message`
        skipped,                 // a queued movie could not be read: `item`, `message`
        conversion_interrupted,  // the conversion ended early; the TV plays what it has: `message`
    };
    Kind kind = Kind::cast_started;
    int item = -1;
    Seconds position{0};
    std::optional<CastEnding> ending;
    QString message;

    bool operator==(const PlayerEvent&) const = default;
};

}  // namespace reelhome

Q_DECLARE_METATYPE(reelhome::PlayerEvent)
