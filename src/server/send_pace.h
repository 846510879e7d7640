#pragma once

#include <chrono>
#include <cstddef>

namespace reelhome {

// The least a response must move: `minimum` bytes in every `window`. Some
// progress alone is not enough, or a reader taking a byte a minute would
// hold its connection, and a slot, for ever.
struct PaceRule {
    std::size_t minimum = 64 * 1024;
    std::chrono::milliseconds window = std::chrono::seconds(60);
};

class SendPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit SendPace(PaceRule rule);

    // Counts bytes handed to the socket; a window that has seen its minimum
    // starts afresh.
    void sent(std::size_t bytes);
    // The window has passed without its minimum.
    bool too_slow() const;
    // How long the current window still runs; zero once it is over.
    std::chrono::milliseconds left() const;

private:
    std::size_t _minimum;
    std::chrono::milliseconds _window;
    Clock::time_point _started;
    std::size_t _moved = 0;
};

}  // namespace reelhome
