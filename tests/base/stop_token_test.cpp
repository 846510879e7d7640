/*
 * Runs one set of checks on both the StopSource and the SmallStopSource families, then tests
 * wait_for_or_stop, which waits until a condition holds, a stop is requested or the time runs out.
 * Standard and Small carry nothing but type names, through which each typed test is written once
 * and compiled for both. The tests with a second thread use flags, locks or short sleeps to bring
 * about the order they need.
 */
#include "base/small_stop_token.h"
#include "base/stop_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace reelhome;
using namespace std::chrono_literals;

namespace {

// The small implementation stands in for the standard one on older
// libraries; both must behave alike where the code leans on them.
struct Standard {
    using Source = StopSource;
    using Token = StopToken;
    // A template because each lambda has a type of its own, which the tests name with decltype.
    template <typename F>
    using Callback = StopCallback<F>;
};
struct Small {
    using Source = SmallStopSource;
    using Token = SmallStopToken;
    template <typename F>
    using Callback = SmallStopCallback<F>;
};

template <typename Kind>
class StopTokenTest : public testing::Test {
};
using Kinds = testing::Types<Standard, Small>;
TYPED_TEST_SUITE(StopTokenTest, Kinds);

}  // namespace

TYPED_TEST(StopTokenTest, a_stop_reaches_every_token_once_and_runs_each_callback_once)
{
    typename TypeParam::Source source;
    typename TypeParam::Token token = source.get_token();
    // A token made without a source has no stop to report, so it answers false before and after
    // the other one's stop.
    typename TypeParam::Token none;
    EXPECT_TRUE(token.stop_possible());
    EXPECT_FALSE(none.stop_possible());
    int runs = 0;
    auto count = [&runs] { ++runs; };
    {
        typename TypeParam::template Callback<decltype(count)> first(token, count);
        typename TypeParam::template Callback<decltype(count)> second(token, count);
        EXPECT_FALSE(token.stop_requested());
        // The first request returns true and has run both callbacks by the time it returns; the
        // second returns false and runs nothing.
        EXPECT_TRUE(source.request_stop());
        EXPECT_FALSE(source.request_stop());
        EXPECT_TRUE(token.stop_requested());
        EXPECT_EQ(runs, 2);
    }
    // A callback registered after the stop runs at once, on its own thread.
    typename TypeParam::template Callback<decltype(count)> late(token, count);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(none.stop_requested());
}

TYPED_TEST(StopTokenTest, a_callback_dropped_before_the_stop_never_runs)
{
    typename TypeParam::Source source;
    bool ran = false;
    auto mark = [&ran] { ran = true; };
    {
        // A callback is registered for as long as its object lives, so the closing brace withdraws
        // it before the stop.
        typename TypeParam::template Callback<decltype(mark)> dropped(source.get_token(), mark);
    }
    source.request_stop();
    EXPECT_FALSE(ran);
}

TYPED_TEST(StopTokenTest, dropping_a_callback_waits_for_its_run_on_the_stopping_thread)
{
    typename TypeParam::Source source;
    std::atomic<bool> started{false}, finished{false};
    auto slow = [&] {
        started = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    };
    auto callback = std::make_unique<typename TypeParam::template Callback<decltype(slow)>>(source.get_token(), slow);
    std::thread stopper([&] { source.request_stop(); });
    while (!started)
        std::this_thread::yield();
    // The callback is now in its 100 ms sleep or just past it, and reset() must block until it is
    // through. Returning early would let it go on using what its owner is about to destroy.
    callback.reset();
    EXPECT_TRUE(finished);
    stopper.join();
}

TEST(WaitForOrStop, ends_on_the_condition_the_stop_or_the_timeout)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    StopSource source;

    std::unique_lock lock(mutex);
    // Nothing sets `done` yet, so this wait can only run out after 20 ms, and it must take the
    // lock again before it returns.
    EXPECT_FALSE(wait_for_or_stop(changed, lock, source.get_token(), 20ms, [&] { return done; }));
    EXPECT_TRUE(lock.owns_lock());

    // The main thread holds the mutex, so `done` can change only once the wait below has released
    // it.
    std::thread finisher([&] {
        std::lock_guard held(mutex);
        done = true;
        changed.notify_all();
    });
    EXPECT_TRUE(wait_for_or_stop(changed, lock, source.get_token(), 30s, [&] { return done; }));
    lock.unlock();
    finisher.join();

    // Stops from another thread, and one requested before the wait began:
    // neither may leave the wait to its timeout.
    done = false;
    lock.lock();
    const auto started = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        source.request_stop();
    });
    // The first wait ends with the stop after about 20 ms, the second finds it already made.
    // Either would last 30 s without it, so a total below 20 s shows that both ended early.
    EXPECT_FALSE(wait_for_or_stop(changed, lock, source.get_token(), 30s, [&] { return done; }));
    EXPECT_FALSE(wait_for_or_stop(changed, lock, source.get_token(), 30s, [&] { return done; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    lock.unlock();
    stopper.join();
}
