#pragma once

#include <stdexcept>

namespace reelhome {

// The transcoder's own start failures; the message is meant for the user.
class TranscodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace reelhome
