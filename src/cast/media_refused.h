#pragma once

#include <stdexcept>

namespace reelhome {

// The TV answered a load with LOAD_FAILED, or its media session ended in
// IDLE with reason ERROR before playing: it could fetch the movie but not
// play what it got. Sending it converted may still work.
class MediaRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace reelhome
