#include "server/connection_thread_pool.h"

#include <thread>

namespace reelhome {

void ConnectionThreadPool::run(std::function<void()> task)
{
    std::unique_lock lock(_mutex);
    // Every idle thread takes at most one queued task, so a task queued only
    // while there are more idle threads than queued tasks never waits.
    if (!_retired && _idle > static_cast<int>(_tasks.size())) {
        _tasks.push_back(std::move(task));
        lock.unlock();
        _task_queued.notify_one();
        return;
    }
    ++_threads;
    lock.unlock();
    try {
        std::thread([self = shared_from_this(), task = std::move(task)]() mutable {
            self->_work(std::move(task));
        }).detach();
    } catch (...) {
        std::lock_guard relock(_mutex);
        --_threads;
        throw;
    }
}

void ConnectionThreadPool::_work(std::function<void()> task)
{
    while (true) {
        task();
        task = nullptr;  // what the task held (its connection) goes now, not when the next one comes

        std::unique_lock lock(_mutex);
        ++_idle;
        _task_queued.wait_for(lock, _idle_lifetime, [this] { return !_tasks.empty() || _retired; });
        --_idle;
        if (_tasks.empty()) {
            --_threads;
            return;
        }
        task = std::move(_tasks.front());
        _tasks.pop_front();
    }
}

void ConnectionThreadPool::retire()
{
    {
        std::lock_guard lock(_mutex);
        _retired = true;
    }
    _task_queued.notify_all();
}

int ConnectionThreadPool::threads() const
{
    std::lock_guard lock(_mutex);
    return _threads;
}

}  // namespace reelhome
