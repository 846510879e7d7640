#pragma once

#include <stdexcept>
#include "base/stop_token.h"

namespace reelhome {

// Thrown by a wait whose stop token was triggered: a newer command has made
// the work obsolete, or the program is closing. Never shown to the person.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("cancelled") {}
};

inline void throw_if_stopped(const StopToken& stop)
{
    if (stop.stop_requested())
        throw OperationCancelled();
}

}  // namespace reelhome
