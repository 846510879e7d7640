#pragma once

#include "cast/device_status.h"
#include "cast/media_command.h"
#include "cast/media_load.h"
#include "cast/media_status.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include "base/stop_token.h"

namespace reelhome {

// One discovered Cast receiver as the sender client sees it: what the
// service drives. The connection is made lazily by wait(); commands that
// don't name a timeout never block on the network.
class CastReceiver {
public:
    using Duration = std::chrono::steady_clock::duration;

    virtual ~CastReceiver() = default;

    virtual QString uuid() const = 0;
    virtual QString friendly_name() const = 0;
    virtual std::optional<QString> model_name() const = 0;
    virtual QString host() const = 0;
    // The address the connection reached once wait() has returned; the
    // discovered host by default.
    virtual QString peer_address() const { return host(); }

    // Returns once the connection is ready; throws when the connection
    // failed or the time is up, and OperationCancelled once `stop` is
    // triggered.
    virtual void wait(Duration timeout, StopToken stop) = 0;
    // True while a connection made by wait() is up.
    virtual bool alive() const = 0;
    virtual void disconnect(Duration timeout) = 0;

    // Does nothing before a connection; never blocks on the network.
    virtual void command(const MediaCommand& command) = 0;
    // Returns a number that names this load to block_until_active.
    virtual std::uint64_t load(const MediaLoad& media) = 0;
    // Returns once that load plays; throws when the device refused it, the
    // connection is lost or the time is up, and OperationCancelled when
    // `stop` is triggered or a newer load replaced it. Settles this load
    // only.
    virtual void block_until_active(std::uint64_t load, Duration timeout, StopToken stop) = 0;

    // Called on a thread of the client's when the TV reports that the movie
    // this program loaded ended, so the caller need not wait for its next
    // status read. Receivers that cannot tell leave it to that read.
    virtual void set_end_listener(std::function<void()> listener) { (void)listener; }

    virtual std::optional<MediaStatusSnapshot> media_status() const = 0;
    virtual std::optional<DeviceStatusSnapshot> device_status() const = 0;
};

}  // namespace reelhome
