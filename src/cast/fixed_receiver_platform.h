#pragma once

#include "cast/cast_platform.h"
#include "cast/cast_session.h"
#include "cast/discovered_receiver.h"

#include <vector>

namespace reelhome {

// A sender client whose discovery lists receivers known in advance (a
// simulator at a known address, say) instead of asking the network; each
// discovery hands out fresh receiver objects, as a real one does.
class FixedReceiverPlatform : public CastPlatform {
public:
    explicit FixedReceiverPlatform(std::vector<DiscoveredReceiver> receivers, CastSessionTiming timing = {});

    // Returns at once: there is nothing to wait for.
    DiscoveryResult discover(std::chrono::steady_clock::duration timeout) override;

private:
    const std::vector<DiscoveredReceiver> _receivers;
    const CastSessionTiming _timing;
};

}  // namespace reelhome
