#pragma once

#include "cast/cast_platform.h"

#include <deque>
#include <stdexcept>

namespace reelhome::testing {

class CountingHandle : public DiscoveryHandle {
public:
    explicit CountingHandle(int& stops) : _stops(stops) {}
    void stop() override { ++_stops; }

private:
    int& _stops;
};

// Hands out one prepared device list per discover() call; an empty queue
// means the discovery fails.
class FakePlatform : public CastPlatform {
public:
    DiscoveryResult discover(std::chrono::steady_clock::duration timeout) override
    {
        timeouts.push_back(timeout);
        if (lists.empty())
            throw std::runtime_error("mDNS is not available");
        DiscoveryResult result{lists.front(), std::make_unique<CountingHandle>(handle_stops)};
        lists.pop_front();
        return result;
    }

    std::deque<std::vector<std::shared_ptr<CastReceiver>>> lists;
    std::vector<std::chrono::steady_clock::duration> timeouts;
    int handle_stops = 0;
};

}  // namespace reelhome::testing
