#pragma once

#include "cast/cast_status.h"
#include "player/player_state.h"

#include <QString>

#include <optional>

namespace reelhome {

// What the window says when the movie ended on the TV. `device_name` is the
// TV the movie was sent to.
QString cast_ending_text(CastEnding ending, const QString& device_name);
// The same, read from the TV's status; none while the movie still plays as
// far as the status tells.
std::optional<QString> cast_ending_text(const CastStatus& status, const QString& device_name);

}  // namespace reelhome
