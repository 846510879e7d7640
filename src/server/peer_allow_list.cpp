/*
 * Keeps addresses in network byte order, the form inet_pton writes and accept() reports, so
 * allows() compares plain integers under the lock without converting.
 */
#include "server/peer_allow_list.h"

#include <arpa/inet.h>

namespace reelhome {

void PeerAllowList::allow(const QString& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1)
        return;
    std::lock_guard lock(_mutex);
    _allowed.insert(parsed.s_addr);
}

bool PeerAllowList::allows(std::uint32_t address) const
{
    std::lock_guard lock(_mutex);
    return _allowed.count(address) != 0;
}

}  // namespace reelhome
