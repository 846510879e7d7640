#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace reelhome {

// A fixed set of named worker threads taking tasks in submission order.
// QThreadPool cannot name its threads, and the names show in debuggers and
// `top -H`, so the pool is our own.
class WorkerPool {
public:
    WorkerPool(int thread_count, const QString& name_prefix);
    // Waits a bounded time for running tasks, then leaves any that still run
    // to finish on their own; they no longer touch the pool.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task`; threads start with the first tasks. Ignored after
    // shutdown. A task must not let an exception escape.
    void submit(std::function<void()> task);

    // Drops queued tasks (they never run) and lets no new ones in; returns
    // without waiting for running tasks.
    void shutdown();

    // True when no task runs any more, within `limit`.
    bool wait_idle(std::chrono::milliseconds limit);
    // How long the destructor waits for running tasks (5 s unless set).
    void set_exit_limit(std::chrono::milliseconds limit);

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace reelhome
