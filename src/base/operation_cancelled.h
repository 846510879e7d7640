#pragma once

#include <stdexcept>
#include <stop_token>

namespace reelhome {

// Thrown by a wait whose stop token was triggered: a newer command has made
// the work obsolete, or the program is closing. Never shown to the person.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("cancelled") {}
};

inline void throw_if_stopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw OperationCancelled();
}

}  // namespace reelhome
