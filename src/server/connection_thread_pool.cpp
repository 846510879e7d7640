#include "connection_thread_pool.h"

#include <thread>

namespace reelhome {

void ConnectionThreadPool::run(std::function<void()> task)
{
    std::unique_lock lock(mutex_);
    // Every idle thread takes at most one queued task, so a task queued only
    // while there are more idle threads than queued tasks never waits.
    if (!retired_ && idle_ > static_cast<int>(tasks_.size())) {
        tasks_.push_back(std::move(task));
        lock.unlock();
        task_queued_.notify_one();
        return;
    }
    ++threads_;
    lock.unlock();
    try {
        std::thread([self = shared_from_this(), task = std::move(task)]() mutable {
            self->work(std::move(task));
        }).detach();
    } catch (...) {
        std::lock_guard relock(mutex_);
        --threads_;
        throw;
    }
}

void ConnectionThreadPool::work(std::function<void()> task)
{
    while (true) {
        task();
        task = nullptr;  // what the task held (its connection) goes now, not when the next one comes

        std::unique_lock lock(mutex_);
        ++idle_;
        task_queued_.wait_for(lock, idle_lifetime_, [this] { return !tasks_.empty() || retired_; });
        --idle_;
        if (tasks_.empty()) {
            --threads_;
            return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
}

void ConnectionThreadPool::retire()
{
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
    }
    task_queued_.notify_all();
}

int ConnectionThreadPool::threads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

}  // namespace reelhome
