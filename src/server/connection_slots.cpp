#include "connection_slots.h"

#include <sys/socket.h>

namespace reelhome {

void ConnectionSlots::set_capacity(int capacity)
{
    std::lock_guard lock(_mutex);
    _capacity = capacity;
}

ConnectionSlots::Ticket ConnectionSlots::admit(int socket)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(_mutex);
    if (_active >= _capacity) {
        if (_awaiting_request.empty())
            return nullptr;
        Slot* oldest = _awaiting_request.front();
        _awaiting_request.pop_front();
        oldest->_awaiting_request = false;
        oldest->_counted = false;
        --_active;
        // Its socket is still open: its thread releases the slot, under this
        // lock, before closing it.
        ::shutdown(oldest->_socket, SHUT_RDWR);
    }
    auto ticket = std::make_shared<Slot>();
    ticket->_socket = socket;
    ticket->_accepted = now;
    ticket->_position = _awaiting_request.insert(_awaiting_request.end(), ticket.get());
    ++_active;
    return ticket;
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
