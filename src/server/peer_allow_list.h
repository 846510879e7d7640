#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <set>

namespace reelhome {

// The IPv4 addresses the media server answers: the TVs this program has
// cast to while it runs. Anyone else on the network could otherwise fetch
// the person's movie for as long as the program runs. Safe to use from
// several threads.
class PeerAllowList {
public:
    // `address` in dotted form; anything that is no IPv4 address is ignored.
    void allow(const QString& address);
    // `address` in network byte order, as accept() reports it.
    bool allows(std::uint32_t address) const;

private:
    mutable std::mutex _mutex;
    std::set<std::uint32_t> _allowed;
};

}  // namespace reelhome
