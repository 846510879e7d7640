#pragma once

#include "cast_receiver.h"
#include "cast_session.h"
#include "discovered_receiver.h"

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

    QString uuid() const override { return info_.uuid; }
    QString friendly_name() const override { return info_.friendly_name; }
    std::optional<QString> model_name() const override { return info_.model_name; }
    QString host() const override { return info_.host; }

    void wait(double timeout) override;
    void disconnect(double timeout) override;

    void disable_subtitles() override;
    void stop() override;
    void load(const QString& url, const QString& content_type, const LoadOptions& options) override;
    void block_until_active(double timeout) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void set_volume(double level) override;

    std::optional<MediaStatusSnapshot> media_status() const override;
    std::optional<DeviceStatusSnapshot> device_status() const override;

private:
    std::shared_ptr<CastSession> session() const;

    const DiscoveredReceiver info_;
    const CastSessionTiming timing_;
    mutable std::mutex mutex_;
    std::shared_ptr<CastSession> session_;
};

}  // namespace reelhome
