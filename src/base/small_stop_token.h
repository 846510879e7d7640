#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace reelhome {

// The part of C++20's stop_source/stop_token/stop_callback this project
// uses, for standard libraries that do not ship them (Apple's libc++ before
// Xcode 26, libc++ 14): one shared state, a flag read without a lock, and
// callbacks run once by the thread that asks for the stop.
class SmallStopState {
public:
    bool stop_requested() const { return _stopped.load(std::memory_order_acquire); }

    bool request_stop()
    {
        std::unique_lock lock(_mutex);
        if (_stopped.load(std::memory_order_relaxed))
            return false;
        _stopped.store(true, std::memory_order_release);
        _stopping_thread = std::this_thread::get_id();
        // Callbacks run with the lock held, so a callback being destroyed on
        // another thread waits for its own run to finish, as the standard's
        // do. A callback destroying itself here finds the lock its own.
        while (!_callbacks.empty()) {
            auto callback = _callbacks.front();
            _callbacks.pop_front();
            _running = callback;
            lock.unlock();
            (*callback)();
            lock.lock();
            _running.reset();
            _finished.notify_all();
        }
        return true;
    }

    using Callback = std::shared_ptr<std::function<void()>>;

    // False when the stop was already requested: then the caller runs the
    // callback itself, at once.
    bool add(const Callback& callback)
    {
        std::lock_guard lock(_mutex);
        if (_stopped.load(std::memory_order_relaxed))
            return false;
        _callbacks.push_back(callback);
        return true;
    }

    void remove(const Callback& callback)
    {
        std::unique_lock lock(_mutex);
        _callbacks.remove(callback);
        if (_stopping_thread != std::this_thread::get_id())
            _finished.wait(lock, [&] { return _running != callback; });
    }

private:
    std::atomic<bool> _stopped{false};
    std::mutex _mutex;
    std::condition_variable _finished;
    std::list<Callback> _callbacks;
    Callback _running;
    std::thread::id _stopping_thread;
};

class SmallStopToken {
public:
    SmallStopToken() = default;
    explicit SmallStopToken(std::shared_ptr<SmallStopState> state) : _state(std::move(state)) {}

    bool stop_requested() const noexcept { return _state && _state->stop_requested(); }
    bool stop_possible() const noexcept { return _state != nullptr; }

private:
    template <typename F>
    friend class SmallStopCallback;
    std::shared_ptr<SmallStopState> _state;
};

class SmallStopSource {
public:
    SmallStopSource() : _state(std::make_shared<SmallStopState>()) {}

    bool request_stop() { return _state->request_stop(); }
    bool stop_requested() const noexcept { return _state->stop_requested(); }
    SmallStopToken get_token() const noexcept { return SmallStopToken(_state); }

private:
    std::shared_ptr<SmallStopState> _state;
};

template <typename F>
class SmallStopCallback {
public:
    template <typename G>
    explicit SmallStopCallback(const SmallStopToken& token, G&& callback)
        : _state(token._state), _callback(std::make_shared<std::function<void()>>(std::forward<G>(callback)))
    {
        if (_state && !_state->add(_callback)) {
            _state.reset();
            (*_callback)();
        }
    }

    ~SmallStopCallback()
    {
        if (_state)
            _state->remove(_callback);
    }

    SmallStopCallback(const SmallStopCallback&) = delete;
    SmallStopCallback& operator=(const SmallStopCallback&) = delete;

private:
    std::shared_ptr<SmallStopState> _state;
    SmallStopState::Callback _callback;
};

template <typename F>
SmallStopCallback(SmallStopToken, F) -> SmallStopCallback<F>;

}  // namespace reelhome
