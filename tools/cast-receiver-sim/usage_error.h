#pragma once

#include <stdexcept>

namespace reelhome::sim {

// A command line the simulator cannot run with; the message names the bad
// argument.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace reelhome::sim
