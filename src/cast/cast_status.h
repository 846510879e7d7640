#pragma once

#include "base/seconds.h"
#include "cast/media_status.h"

#include <optional>

namespace reelhome {

// The Cast service's status snapshot: empty while no device is connected,
// otherwise all four entries are present.
struct CastStatus {
    bool connected = false;
    std::optional<Playback> playback;
    Seconds position{0};
    Seconds duration{0};
    double volume = 0.5;
    // How the movie this program loaded ended on the device, once it has:
    // the receiver's idle reason, its media app closed by another app, or
    // the connection to it lost.
    std::optional<IdleReason> idle_reason = std::nullopt;
    bool media_app_closed = false;
    bool connection_lost = false;

    bool empty() const { return !connected; }
    bool operator==(const CastStatus&) const = default;
};

}  // namespace reelhome
