#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace reelhome {

// The server's connection cap. Connections that have not yet sent a whole
// request head cost a slot but give nothing back, so when every slot is
// taken the one that has waited longest for its request is dropped to make
// room; a connection whose request has arrived keeps its slot to the end.
// A client sends its request within moments of connecting, so the oldest
// silent connection is the one least likely to be a real client. One peer
// address holds at most its own share of the slots, so a stuck TV cannot
// crowd out the rest; within its share the same rule makes room.
class ConnectionSlots {
public:
    class Slot;
    using Ticket = std::shared_ptr<Slot>;

    ConnectionSlots(int capacity, int capacity_per_peer) : _capacity(capacity), _capacity_per_peer(capacity_per_peer) {}

    void set_capacity(int capacity);
    void set_capacity_per_peer(int capacity);
    // A slot for a newly accepted socket from `peer`, or none when every
    // slot is held by a connection that is answering its request, or `peer`
    // holds its share already. Dropping a waiting connection shuts its
    // socket down, which wakes the thread reading it.
    Ticket admit(int socket, std::uint32_t peer = 0);
    // From now on the connection keeps its slot. False when it was dropped
    // to make room before its request was noticed.
    bool request_arrived(const Ticket& ticket);
    // The connection has ended; call before its socket is closed.
    void release(const Ticket& ticket);
    int active() const;

private:
    // Takes the slot and the share of a connection still waiting for its
    // request, and shuts its socket down. Under the lock.
    void _drop(Slot* waiting);

    mutable std::mutex _mutex;
    int _capacity;
    int _capacity_per_peer;
    int _active = 0;
    // Connections per peer address, from admission to release.
    std::map<std::uint32_t, int> _per_peer;
    std::list<Slot*> _awaiting_request;  // oldest first
};

class ConnectionSlots::Slot {
    friend class ConnectionSlots;
    int _socket = -1;
    std::uint32_t _peer = 0;
    bool _holds_peer_share = true;
    std::chrono::steady_clock::time_point _accepted;
    bool _counted = true;
    bool _awaiting_request = true;
    std::list<Slot*>::iterator _position;
};

}  // namespace reelhome
