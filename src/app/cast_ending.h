#pragma once

#include "cast_status.h"

#include <QString>

#include <optional>

namespace reelhome {

// What the window says when the device reports that the movie it was
// playing has ended, or that it can no longer be reached; none while the
// movie still plays as far as the status tells. `device_name` is the TV the
// movie was sent to.
std::optional<QString> cast_ending_text(const CastStatus& status, const QString& device_name);

}  // namespace reelhome
