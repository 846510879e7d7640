#include "cast-receiver-sim/held_sends.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace reelhome::sim {

namespace asio = boost::asio;

HeldSends::HeldSends(asio::any_io_executor executor, const FaultSettings& faults) : _faults(faults), _timer(executor)
{
    asio::co_spawn(executor, release(), asio::detached);
}

void HeldSends::send_when_awake(std::function<void()> send)
{
    // What a held send sets off goes out with it; anything else queues behind
    // what is held, even with the delay turned off, so that no connection's
    // receiver messages change order.
    const auto delay = _faults.get<std::chrono::milliseconds>(Fault::wake_delay);
    if (_releasing || (_held.empty() && delay == std::chrono::milliseconds::zero())) {
        send();
        return;
    }
    auto due = std::chrono::steady_clock::now() + delay;
    if (!_held.empty())
        due = std::max(due, _held.back().due);
    _held.push_back({due, std::move(send)});
    if (_held.size() == 1)
        _timer.cancel();
}

asio::awaitable<void> HeldSends::release()
{
    boost::system::error_code ec;
    for (;;) {
        if (!_held.empty() && _held.front().due <= std::chrono::steady_clock::now()) {
            const std::function<void()> send = std::move(_held.front().send);
            _held.pop_front();
            _releasing = true;
            send();
            _releasing = false;
            continue;
        }
        _timer.expires_at(_held.empty() ? asio::steady_timer::time_point::max() : _held.front().due);
        co_await _timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

}  // namespace reelhome::sim
