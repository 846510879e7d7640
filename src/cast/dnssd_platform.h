#pragma once

#include "cast/cast_platform.h"
#include "cast/cast_session.h"

#include <string>

namespace reelhome {

// The sender client on the system's mDNS responder (Avahi through its
// dns_sd compatibility library, Bonjour on macOS).
class DnsSdPlatform : public CastPlatform {
public:
    explicit DnsSdPlatform(CastSessionTiming timing = {});

    DiscoveryResult discover(std::chrono::steady_clock::duration timeout) override;

private:
    CastSessionTiming _timing;
};

// Parts of a Cast mDNS announcement, kept apart from the I/O so they can be
// tested directly.
QString cast_uuid_from_txt(const QByteArray& id);

// What a discovery failure tells the user when the system's mDNS service
// cannot be reached.
std::string mdns_unavailable_message();

}  // namespace reelhome
