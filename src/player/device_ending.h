#pragma once

#include "cast/cast_status.h"
#include "player/player_state.h"

#include <optional>

namespace reelhome {

// How the movie this program loaded ended, as the TV's status tells it; none
// while it still plays as far as the status tells.
std::optional<CastEnding> device_ending(const CastStatus& status);

}  // namespace reelhome
