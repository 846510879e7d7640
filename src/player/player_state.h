#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace reelhome {

enum class PlayerPhase {
    idle,       // nothing cast yet
    preparing,  // a cast or a restart is on its way to the TV
    playing,
    paused,
    stopped,  // the person pressed Stop
    ended,    // the TV ended the movie; `ending` says how
    failed,   // the cast could not start; `failure` says why
};

enum class CastMode { direct, live };

// How a movie that played ended on the TV.
enum class CastEnding {
    finished,         // it played to the end
    unplayable,       // the TV could not decode or fetch it
    stopped_on_tv,    // stopped from the TV or another sender
    taken_over,       // another app took the screen
    connection_lost,  // the TV can no longer be reached
};

// Everything the casting core tells its front-ends, as one value.
struct PlayerState {
    PlayerPhase phase = PlayerPhase::idle;
    // While preparing: the movie time a restart of what plays starts at;
    // none for a new cast.
    std::optional<double> restart_at;
    std::optional<CastEnding> ending;
    QString failure;
    // The mode of the movie that plays, or played last.
    std::optional<CastMode> mode;
    // The TV the latest cast went to.
    QString device_name;
    // True once a connected TV has reported its status.
    bool tv_reported = false;
    // The TV could not play the movie as it was sent, and it is on its way
    // again, converted.
    bool stepping_down = false;
    // A restart holds the playback commands back until the TV reports again.
    bool controls_held = false;
    // Movie time in seconds, and the TV's volume (0..1), as last reported.
    double position = 0.0;
    double duration = 0.0;  // 0 when unknown
    double volume = 0.5;

    bool preparing_new_cast() const { return phase == PlayerPhase::preparing && !restart_at; }
    bool operator==(const PlayerState&) const = default;
};

}  // namespace reelhome

Q_DECLARE_METATYPE(reelhome::PlayerState)
