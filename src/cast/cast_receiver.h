#pragma once

#include "load_options.h"
#include "receiver_status.h"

#include <QString>

#include <optional>

namespace reelhome {

// One discovered Cast receiver as the sender client sees it: what the
// service drives. The connection is made lazily by wait(); commands that
// don't name a timeout never block on the network.
class CastReceiver {
public:
    virtual ~CastReceiver() = default;

    virtual QString uuid() const = 0;
    virtual QString friendly_name() const = 0;
    virtual std::optional<QString> model_name() const = 0;
    virtual QString host() const = 0;

    // Returns once the connection is ready or the time is up; throws when the
    // connection attempt itself failed.
    virtual void wait(double timeout) = 0;
    virtual void disconnect(double timeout) = 0;

    virtual void disable_subtitles() = 0;
    virtual void stop() = 0;
    virtual void load(const QString& url, const QString& content_type, const LoadOptions& options) = 0;
    // Returns once the last load is playing or answered, or the time is up;
    // throws when the device refused the load or the connection is lost.
    virtual void block_until_active(double timeout) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
    virtual void set_volume(double level) = 0;

    virtual std::optional<MediaStatusSnapshot> media_status() const = 0;
    virtual std::optional<DeviceStatusSnapshot> device_status() const = 0;
};

}  // namespace reelhome
