#pragma once

#include <optional>

namespace reelhome {

// The last receiver status. A volume "level" key that is present but null is
// told apart from one that is absent, because the service maps them to
// different defaults.
struct DeviceStatusSnapshot {
    bool has_volume_level = false;
    std::optional<double> volume_level;
    // The media app that played this sender's movie was closed on the device
    // (another app took the screen) and nothing has been loaded since.
    bool media_app_closed = false;
    // The control connection ended by a fault rather than a disconnect.
    bool connection_lost = false;

    bool operator==(const DeviceStatusSnapshot&) const = default;
};

}  // namespace reelhome
