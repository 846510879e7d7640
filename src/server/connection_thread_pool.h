#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace reelhome {

// Threads for connections. Each connection still runs on a thread of its
// own for its whole life, but a thread whose connection has ended waits a
// while for the next one instead of exiting: creating and tearing down a
// thread per connection costs more than answering a small request. The
// pool grows on demand (the server's connection cap bounds it), its threads
// are detached and never hold up the program's exit.
class ConnectionThreadPool : public std::enable_shared_from_this<ConnectionThreadPool> {
public:
    explicit ConnectionThreadPool(std::chrono::milliseconds idle_lifetime) : _idle_lifetime(idle_lifetime) {}

    // Runs the task on an idle thread, or on a new one when none is idle.
    // Throws std::system_error when a needed thread cannot be started.
    void run(std::function<void()> task);
    // Idle threads end now, busy ones once their task is done.
    void retire();
    int threads() const;

private:
    void _work(std::function<void()> task);

    const std::chrono::milliseconds _idle_lifetime;
    mutable std::mutex _mutex;
    std::condition_variable _task_queued;
    std::deque<std::function<void()>> _tasks;
    int _threads = 0;
    int _idle = 0;
    bool _retired = false;
};

}  // namespace reelhome
