#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>

namespace reelhome {

// The server's connection cap. Connections that have not yet sent a whole
// request head cost a slot but give nothing back, so when every slot is
// taken the one that has waited longest for its request is dropped to make
// room; a connection whose request has arrived keeps its slot to the end.
// A client sends its request within moments of connecting, so the oldest
// silent connection is the one least likely to be a real client.
class ConnectionSlots {
public:
    class Slot;
    using Ticket = std::shared_ptr<Slot>;

    explicit ConnectionSlots(int capacity) : capacity_(capacity) {}

    void set_capacity(int capacity);
    // A slot for a newly accepted socket, or none when every slot is held by
    // a connection that is answering its request. Dropping a waiting
    // connection shuts its socket down, which wakes the thread reading it.
    Ticket admit(int socket);
    // From now on the connection keeps its slot. False when it was dropped
    // to make room before its request was noticed.
    bool request_arrived(const Ticket& ticket);
    // The connection has ended; call before its socket is closed.
    void release(const Ticket& ticket);
    int active() const;

private:
    mutable std::mutex mutex_;
    int capacity_;
    int active_ = 0;
    std::list<Slot*> awaiting_request_;  // oldest first
};

class ConnectionSlots::Slot {
    friend class ConnectionSlots;
    int socket_ = -1;
    std::chrono::steady_clock::time_point accepted_;
    bool counted_ = true;
    bool awaiting_request_ = true;
    std::list<Slot*>::iterator position_;
};

}  // namespace reelhome
