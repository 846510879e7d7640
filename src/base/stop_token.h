#pragma once

#include <version>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__cpp_lib_jthread)
#include <stop_token>
#else
#include "base/small_stop_token.h"
#endif

namespace reelhome {

// The cancellation of waits: the standard library's where it has one, else
// a small one of the same interface (base/small_stop_token.h), so the same
// code builds with any C++20 library a Mac or a Linux desktop brings.
#if defined(__cpp_lib_jthread)
using StopSource = std::stop_source;
using StopToken = std::stop_token;
template <typename F>
using StopCallback = std::stop_callback<F>;
#else
using StopSource = SmallStopSource;
using StopToken = SmallStopToken;
template <typename F>
using StopCallback = SmallStopCallback<F>;
#endif

// Waits on `changed` until `done()`, the stop or the timeout, whichever is
// first; true when `done()` holds. The stop wakes the wait through a
// callback that takes the lock first, so a stop that lands between the
// check of `done()` and the wait itself is not missed; the callback is
// dropped with the lock released, since dropping it waits for a run of it
// on the stopping thread, which may be waiting for that lock.
template <typename Rep, typename Period, typename Predicate>
bool wait_for_or_stop(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, const StopToken& stop,
                      std::chrono::duration<Rep, Period> timeout, Predicate done)
{
    std::mutex* mutex = lock.mutex();
    const auto waiter = std::this_thread::get_id();
    // A stop already requested runs the callback here, on the waiter, which
    // holds the lock and has not begun to wait.
    auto wake = [&changed, mutex, waiter] {
        if (std::this_thread::get_id() != waiter)
            std::lock_guard held(*mutex);  // released at once: only its order matters
        changed.notify_all();
    };
    {
        StopCallback<decltype(wake)> on_stop(stop, wake);
        changed.wait_for(lock, timeout, [&] { return done() || stop.stop_requested(); });
        lock.unlock();
    }
    lock.lock();
    return done();
}

}  // namespace reelhome
