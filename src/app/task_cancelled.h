#pragma once

#include <stdexcept>

namespace reelhome {

// Thrown inside a background task that should stop quietly: the window is
// closing, or a newer preparation has taken over. Never shown to the user.
class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("") {}
};

}  // namespace reelhome
