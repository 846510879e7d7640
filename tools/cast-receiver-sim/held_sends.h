#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "cast-receiver-sim/fault_settings.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>

namespace reelhome::sim {

// What a TV waking from standby says on the receiver namespace: each send
// waits the wake delay of the moment it is made, and the held ones go out
// in the order they were made.
class HeldSends {
public:
    HeldSends(boost::asio::any_io_executor executor, const FaultSettings& faults);

    HeldSends(const HeldSends&) = delete;
    HeldSends& operator=(const HeldSends&) = delete;

    // Runs `send` now, or the wake delay later while one is set.
    void send_when_awake(std::function<void()> send);

private:
    struct HeldSend {
        std::chrono::steady_clock::time_point due;
        std::function<void()> send;
    };

    boost::asio::awaitable<void> release();

    const FaultSettings& _faults;
    // In the order they were made; due times never decrease.
    std::deque<HeldSend> _held;
    boost::asio::steady_timer _timer;
    bool _releasing = false;
};

}  // namespace reelhome::sim
