#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace reelhome {

// What discovery learnt about one device.
struct DiscoveredReceiver {
    QString uuid;
    QString friendly_name;
    std::optional<QString> model_name;
    QString host;
    std::uint16_t port = 8009;
};

}  // namespace reelhome
