#include "worker_pool.h"

#include "thread_name.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace reelhome {

// Threads share the state, not the pool: a thread still busy when the pool
// is destroyed keeps what it uses alive and ends by itself.
struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    int thread_count = 0;
    QString prefix;
    int busy = 0;
    int alive = 0;
    bool stopped = false;
};

namespace {

void worker_loop(std::shared_ptr<WorkerPool::State> state, QString name)
{
    name_this_thread(name);
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopped || !state->queue.empty(); });
        if (state->stopped)
            break;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        ++state->busy;
        lock.unlock();
        task();
        task = nullptr;  // release captures before reporting idle
        lock.lock();
        --state->busy;
        state->idle.notify_all();
    }
    --state->alive;
    state->idle.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(int thread_count, const QString& name_prefix) : state_(std::make_shared<State>())
{
    state_->thread_count = thread_count;
    state_->prefix = name_prefix;
}

WorkerPool::~WorkerPool()
{
    shutdown();
    std::vector<std::thread> threads;
    bool all_ended = false;
    {
        std::unique_lock lock(state_->mutex);
        all_ended = state_->idle.wait_for(lock, std::chrono::seconds(5), [&] { return state_->alive == 0; });
        threads.swap(state_->threads);
    }
    for (auto& thread : threads) {
        if (all_ended)
            thread.join();
        else
            thread.detach();  // a busy thread holds its own share of the state
    }
}

void WorkerPool::submit(std::function<void()> task)
{
    std::lock_guard lock(state_->mutex);
    if (state_->stopped)
        return;
    state_->queue.push_back(std::move(task));
    const int started = static_cast<int>(state_->threads.size());
    // Start a thread when every started one is taken; never more than the cap.
    if (started < state_->thread_count && state_->busy + static_cast<int>(state_->queue.size()) > started) {
        const QString name = state_->prefix + QLatin1Char('-') + QString::number(started);
        ++state_->alive;
        state_->threads.emplace_back(worker_loop, state_, name);
    }
    state_->wake.notify_one();
}

void WorkerPool::shutdown()
{
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->queue.clear();
    state_->wake.notify_all();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, limit, [&] { return state_->busy == 0 && state_->queue.empty(); });
}

}  // namespace reelhome
