#include "connection_slots.h"

#include <sys/socket.h>

namespace reelhome {

void ConnectionSlots::set_capacity(int capacity)
{
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
}

ConnectionSlots::Ticket ConnectionSlots::admit(int socket)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (active_ >= capacity_) {
        if (awaiting_request_.empty())
            return nullptr;
        Slot* oldest = awaiting_request_.front();
        awaiting_request_.pop_front();
        oldest->awaiting_request_ = false;
        oldest->counted_ = false;
        --active_;
        // Its socket is still open: its thread releases the slot, under this
        // lock, before closing it.
        ::shutdown(oldest->socket_, SHUT_RDWR);
    }
    auto ticket = std::make_shared<Slot>();
    ticket->socket_ = socket;
    ticket->accepted_ = now;
    ticket->position_ = awaiting_request_.insert(awaiting_request_.end(), ticket.get());
    ++active_;
    return ticket;
}

bool ConnectionSlots::request_arrived(const Ticket& ticket)
{
    std::lock_guard lock(mutex_);
    if (ticket->awaiting_request_) {
        awaiting_request_.erase(ticket->position_);
        ticket->awaiting_request_ = false;
    }
    return ticket->counted_;
}

void ConnectionSlots::release(const Ticket& ticket)
{
    std::lock_guard lock(mutex_);
    if (ticket->awaiting_request_) {
        awaiting_request_.erase(ticket->position_);
        ticket->awaiting_request_ = false;
    }
    if (ticket->counted_) {
        ticket->counted_ = false;
        --active_;
    }
}

int ConnectionSlots::active() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

}  // namespace reelhome
