#include "server/connection_slots.h"

#include <sys/socket.h>

#include <algorithm>

namespace reelhome {

void ConnectionSlots::set_capacity(int capacity)
{
    // Lowering the cap drops nobody; the new value counts from the next admission.
    std::lock_guard lock(_mutex);
    _capacity = capacity;
}

void ConnectionSlots::set_capacity_per_peer(int capacity)
{
    std::lock_guard lock(_mutex);
    _capacity_per_peer = capacity;
}

ConnectionSlots::Ticket ConnectionSlots::admit(int socket, std::uint32_t peer)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(_mutex);
    if (const auto held = _per_peer.find(peer); held != _per_peer.end() && held->second >= _capacity_per_peer) {
        // The list runs oldest first, so this finds the peer's longest waiting connection.
        // Dropping it also frees a slot in the total, before that is checked below.
        const auto own = std::find_if(_awaiting_request.begin(), _awaiting_request.end(),
                                      [peer](const Slot* slot) { return slot->_peer == peer; });
        if (own == _awaiting_request.end())
            return nullptr;
        _drop(*own);
    }
    if (_active >= _capacity) {
        if (_awaiting_request.empty())
            return nullptr;
        _drop(_awaiting_request.front());
    }
    auto ticket = std::make_shared<Slot>();
    ticket->_socket = socket;
    ticket->_peer = peer;
    ++_per_peer[peer];
    ticket->_accepted = now;
    // The list holds plain pointers, so a slot must leave it before its last ticket goes. The kept
    // iterator stays valid while other entries come and go.
    ticket->_position = _awaiting_request.insert(_awaiting_request.end(), ticket.get());
    ++_active;
    return ticket;
}

void ConnectionSlots::_drop(Slot* waiting)
{
    _awaiting_request.erase(waiting->_position);
    // With these flags cleared, the later release subtracts nothing a second time and does not use
    // the erased position.
    waiting->_awaiting_request = false;
    waiting->_counted = false;
    --_active;
    if (waiting->_holds_peer_share) {
        waiting->_holds_peer_share = false;
        if (--_per_peer[waiting->_peer] <= 0)
            _per_peer.erase(waiting->_peer);
    }
    // Its socket is still open: its thread releases the slot, under this
    // lock, before closing it.
    ::shutdown(waiting->_socket, SHUT_RDWR);
}

bool ConnectionSlots::request_arrived(const Ticket& ticket)
{
    std::lock_guard lock(_mutex);
    if (ticket->_awaiting_request) {
        _awaiting_request.erase(ticket->_position);
        ticket->_awaiting_request = false;
    }
    return ticket->_counted;
}

void ConnectionSlots::release(const Ticket& ticket)
{
    std::lock_guard lock(_mutex);
    if (ticket->_holds_peer_share) {
        ticket->_holds_peer_share = false;
        if (--_per_peer[ticket->_peer] <= 0)
            _per_peer.erase(ticket->_peer);
    }
    if (ticket->_awaiting_request) {
        _awaiting_request.erase(ticket->_position);
        ticket->_awaiting_request = false;
    }
    if (ticket->_counted) {
        ticket->_counted = false;
        --_active;
    }
}

int ConnectionSlots::active() const
{
    std::lock_guard lock(_mutex);
    return _active;
}

}  // namespace reelhome
