/*
 * Answers discovery from a fixed list, building new receiver objects on every call and ignoring
 * the timeout.
 */
#include "cast/fixed_receiver_platform.h"

#include "cast/network_cast_receiver.h"

namespace reelhome {

namespace {

// Gives callers a handle they can stop as usual, though no browse lies behind it.
class NoDiscoveryRunning : public DiscoveryHandle {
public:
    void stop() override {}
};

}  // namespace

FixedReceiverPlatform::FixedReceiverPlatform(std::vector<DiscoveredReceiver> receivers, CastSessionTiming timing)
    : _receivers(std::move(receivers)), _timing(timing)
{
}

DiscoveryResult FixedReceiverPlatform::discover(std::chrono::steady_clock::duration /*timeout*/)
{
    DiscoveryResult result;
    for (const DiscoveredReceiver& receiver : _receivers)
        result.devices.push_back(std::make_shared<NetworkCastReceiver>(receiver, _timing));
    result.handle = std::make_unique<NoDiscoveryRunning>();
    return result;
}

}  // namespace reelhome
