#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "cast-receiver-sim/decoder_model.h"
#include "cast-receiver-sim/event_log.h"
#include "cast-receiver-sim/fault_settings.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace reelhome::sim {

// What the TV's decoders make of a LOAD's media: ffprobe's account of it,
// judged by the decoder model against the decoder set the fault settings
// name at that moment.
class DecoderCheck {
public:
    DecoderCheck(boost::asio::any_io_executor executor, const FaultSettings& faults, EventLog& log);

    DecoderCheck(const DecoderCheck&) = delete;
    DecoderCheck& operator=(const DecoderCheck&) = delete;

    // ffprobe on `url`, or on `bytes` (the start of an HLS stream) when no
    // URL is given. Logs a decode event unless every codec is accepted
    // anyway. Parameters by value: a coroutine outlives the caller's
    // temporaries.
    boost::asio::awaitable<DecodeVerdict> judge(QString url, QByteArray bytes);

private:
    boost::asio::any_io_executor _executor;
    const FaultSettings& _faults;
    EventLog& _log;
    std::optional<QString> _ffprobe;
    // Runs ffprobe off the I/O thread. Last, so it is joined first, while
    // what its work posts back to still exists.
    boost::asio::thread_pool _probe_pool{1};
};

}  // namespace reelhome::sim
