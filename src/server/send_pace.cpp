/*
 * Measures a response's progress in windows that restart when enough bytes have moved, not at
 * fixed times.
 */
#include "server/send_pace.h"

#include <algorithm>

namespace reelhome {

SendPace::SendPace(PaceRule rule) : _minimum(rule.minimum), _window(rule.window), _started(Clock::now()) {}

void SendPace::sent(std::size_t bytes)
{
    _moved += bytes;
    if (_moved >= _minimum) {
        // Surplus is dropped: with the default minimum, 100 KiB in one call earns one fresh window
        // and no credit towards the next.
        _moved = 0;
        _started = Clock::now();
    }
}

bool SendPace::too_slow() const
{
    return Clock::now() - _started >= _window;
}

std::chrono::milliseconds SendPace::left() const
{
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(_started + _window - Clock::now());
    return std::max(remaining, std::chrono::milliseconds(0));
}

}  // namespace reelhome
