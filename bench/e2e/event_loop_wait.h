#pragma once

#include "bench_stats.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace reelhome::bench {

// Ends the benchmark run with a reason; each benchmark names itself.
[[noreturn]] inline void fail_run(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program, what);
    std::exit(1);
}

// Runs the event loop closely (2 ms) until `done`; fails the run after
// `limit`.
inline void run_until(const char* program, const std::function<bool()>& done, std::chrono::seconds limit,
                      const char* what)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            fail_run(program, what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs the event loop closely until `done` or `limit`, whichever is first;
// true when `done` held. For what ends on its own in the background and is
// counted once the wait is over.
inline bool run_for_at_most(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace reelhome::bench
