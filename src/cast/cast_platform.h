#pragma once

#include "cast/cast_receiver.h"

#include <chrono>
#include <memory>
#include <vector>

namespace reelhome {

// A running discovery; stop() ends it and is called at most once.
class DiscoveryHandle {
public:
    virtual ~DiscoveryHandle() = default;
    virtual void stop() = 0;
};

struct DiscoveryResult {
    std::vector<std::shared_ptr<CastReceiver>> devices;  // in discovery order
    std::unique_ptr<DiscoveryHandle> handle;
};

// The sender client the service sits on; swapped for a fake in tests.
class CastPlatform {
public:
    virtual ~CastPlatform() = default;
    // Blocks for `timeout`.
    virtual DiscoveryResult discover(std::chrono::steady_clock::duration timeout) = 0;
};

}  // namespace reelhome
