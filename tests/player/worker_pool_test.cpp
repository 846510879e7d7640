/*
 * Checks that the pool runs no more tasks at once than it has threads, and that shutdown neither
 * waits for running tasks nor starts queued ones. Gates supplies tasks that block until opened, so
 * the tests decide when a thread becomes free.
 */
#include "player/worker_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// Tasks that block until the test opens their gate, recording where they ran.
struct Gates {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int opened = 0;
    std::set<std::string> thread_names;

    std::function<void()> task()
    {
        return [this] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::unique_lock lock(mutex);
            // Tasks are numbered in the order they start, and open(n) releases those numbered
            // below n: open(1) frees just task 0.
            const int mine = started++;
            thread_names.insert(name);
            changed.notify_all();
            changed.wait(lock, [&] { return opened > mine; });
        };
    }
    bool wait_started(int count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return started >= count; });
    }
    void open(int count)
    {
        std::lock_guard lock(mutex);
        opened = count;
        changed.notify_all();
    }
    int started_now()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

TEST(WorkerPool, RunsTwoAtOnceOnNamedThreadsAndAThirdWaits)
{
    Gates gates;
    WorkerPool pool(2, QStringLiteral("reelhome"));
    for (int i = 0; i < 3; ++i)
        pool.submit(gates.task());

    ASSERT_TRUE(gates.wait_started(2, 5s));
    // Gives a third task time to start wrongly, since its absence cannot be waited for.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gates.started_now(), 2);

    gates.open(1);
    ASSERT_TRUE(gates.wait_started(3, 5s));
    gates.open(3);
    EXPECT_TRUE(pool.wait_idle(5s));
    // Three tasks but two names, so the third ran on a thread used before.
    EXPECT_EQ(gates.thread_names, (std::set<std::string>{"reelhome-0", "reelhome-1"}));
}

TEST(WorkerPool, ShutdownReturnsAtOnceAndDropsQueuedTasks)
{
    Gates gates;
    std::atomic<bool> queued_ran{false};
    {
        WorkerPool pool(2, QStringLiteral("reelhome"));
        pool.submit(gates.task());
        pool.submit(gates.task());
        pool.submit([&] { queued_ran = true; });
        ASSERT_TRUE(gates.wait_started(2, 5s));

        // The running tasks stay blocked until after shutdown returns, so a
        // shutdown that waited for them would never get here.
        pool.shutdown();
        // A task handed in after shutdown must be dropped as well, so it sets the same flag.
        pool.submit([&] { queued_ran = true; });
        gates.open(2);
    }
    EXPECT_FALSE(queued_ran);
}

}  // namespace
}  // namespace reelhome
