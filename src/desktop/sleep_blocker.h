#pragma once

#include <QString>

namespace reelhome {

// The operating system's way of keeping the computer from sleeping. Used on
// the GUI thread only; neither call waits for the system, and a refusal is
// only logged: a movie plays on whether or not the computer agreed.
class SleepBlocker {
public:
    virtual ~SleepBlocker() = default;
    // Asks for sleep (and idle sleep) to be held off, saying why; a second
    // call while held does nothing.
    virtual void block(const QString& reason) = 0;
    // Lets go of what block() obtained, also of an answer still on its way.
    virtual void unblock() = 0;
};

}  // namespace reelhome
