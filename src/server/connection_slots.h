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

    explicit ConnectionSlots(int capacity) : _capacity(capacity) {}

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
    mutable std::mutex _mutex;
    int _capacity;
    int _active = 0;
    std::list<Slot*> _awaiting_request;  // oldest first
};

class ConnectionSlots::Slot {
    friend class ConnectionSlots;
    int _socket = -1;
    std::chrono::steady_clock::time_point _accepted;
    bool _counted = true;
    bool _awaiting_request = true;
    std::list<Slot*>::iterator _position;
};

}  // namespace reelhome
