#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// The Cast service's status snapshot: empty while no device is connected,
// otherwise all four entries are present.
struct CastStatus {
    bool connected = false;
    std::optional<QString> player_state;
    double current_time = 0.0;
    double duration = 0.0;
    double volume = 0.5;
    // How the movie this program loaded ended on the device, once it has:
    // the receiver's idle reason, its media app closed by another app, or
    // the connection to it lost.
    std::optional<QString> idle_reason = std::nullopt;
    bool media_app_closed = false;
    bool connection_lost = false;

    bool empty() const { return !connected; }
    bool operator==(const CastStatus&) const = default;
};

}  // namespace reelhome
