#include "player/worker_pool.h"

#include "base/thread_name.h"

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
    // Signalled after each task and at each thread's end, since wait_idle and the destructor wait
    // on it for different conditions.
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    int thread_count = 0;
    QString prefix;
    int busy = 0;
    int alive = 0;
    bool stopped = false;
    std::chrono::milliseconds exit_limit = std::chrono::seconds(5);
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

WorkerPool::WorkerPool(int thread_count, const QString& name_prefix) : _state(std::make_shared<State>())
{
    _state->thread_count = thread_count;
    _state->prefix = name_prefix;
}

WorkerPool::~WorkerPool()
{
    shutdown();
    std::vector<std::thread> threads;
    bool all_ended = false;
    {
        std::unique_lock lock(_state->mutex);
        all_ended = _state->idle.wait_for(lock, _state->exit_limit, [&] { return _state->alive == 0; });
        // Takes the handles out of the shared state, because destroying a std::thread that is
        // still joinable ends the program.
        threads.swap(_state->threads);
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
    std::lock_guard lock(_state->mutex);
    if (_state->stopped)
        return;
    _state->queue.push_back(std::move(task));
    // With a cap of 2 and one thread busy, a new task gives 1 busy + 1 queued > 1 started, so a
    // second thread starts. Were that thread idle, 0 + 1 would not exceed 1 and it would take the
    // task.
    const int started = static_cast<int>(_state->threads.size());
    // Start a thread when every started one is taken; never more than the cap.
    if (started < _state->thread_count && _state->busy + static_cast<int>(_state->queue.size()) > started) {
        const QString name = _state->prefix + QLatin1Char('-') + QString::number(started);
        // Counted before the thread runs, so the destructor cannot see zero while one is still
        // starting.
        ++_state->alive;
        _state->threads.emplace_back(worker_loop, _state, name);
    }
    _state->wake.notify_one();
}

void WorkerPool::shutdown()
{
    std::lock_guard lock(_state->mutex);
    _state->stopped = true;
    _state->queue.clear();
    _state->wake.notify_all();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(_state->mutex);
    return _state->idle.wait_for(lock, limit, [&] { return _state->busy == 0 && _state->queue.empty(); });
}

void WorkerPool::set_exit_limit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(_state->mutex);
    _state->exit_limit = limit;
}

}  // namespace reelhome
