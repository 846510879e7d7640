#pragma once

#include "cast/cast_receiver.h"
#include "cast/cast_session.h"
#include "cast/discovered_receiver.h"

#include <memory>
#include <mutex>

namespace reelhome {

// The sender client's device object: the discovered identity plus, once
// wait() has been called, a control connection. A connection that has ended
// is replaced by a fresh one on the next wait().
class NetworkCastReceiver : public CastReceiver {
public:
    explicit NetworkCastReceiver(DiscoveredReceiver info, CastSessionTiming timing = {});
    ~NetworkCastReceiver() override;

    QString uuid() const override { return _info.uuid; }
    QString friendly_name() const override { return _info.friendly_name; }
    std::optional<QString> model_name() const override { return _info.model_name; }
    QString host() const override { return _info.host; }
    QString peer_address() const override;

    void wait(Duration timeout, StopToken stop) override;
    bool alive() const override;
    void disconnect(Duration timeout) override;

    void command(const MediaCommand& command) override;
    std::uint64_t load(const MediaLoad& media) override;
    void block_until_active(std::uint64_t load, Duration timeout, StopToken stop) override;

    void set_end_listener(std::function<void()> listener) override;

    std::optional<MediaStatusSnapshot> media_status() const override;
    std::optional<DeviceStatusSnapshot> device_status() const override;

private:
    std::shared_ptr<CastSession> _session_snapshot() const;

    const DiscoveredReceiver _info;
    const CastSessionTiming _timing;
    mutable std::mutex _mutex;
    std::shared_ptr<CastSession> _session;
    std::function<void()> _end_listener;
};

}  // namespace reelhome
