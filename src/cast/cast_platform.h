#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace reelhome {

// What a LOAD asks of the device beyond the URL and content type.
struct LoadOptions {
    QString title;
    bool autoplay = true;
    QString stream_type = QStringLiteral("BUFFERED");
    std::optional<QString> subtitles_url;
    QString subtitles_mime = QStringLiteral("text/vtt");
    QString subtitles_language = QStringLiteral("en-US");
    int subtitle_id = 1;

    bool operator==(const LoadOptions&) const = default;
};

// The last media status as the device reported it; each value may be missing
// (or null on the wire, which reads the same).
struct MediaStatusSnapshot {
    std::optional<QString> player_state;
    std::optional<double> current_time;
    std::optional<double> duration;
    // Why the movie this sender loaded went idle, once it has ("FINISHED",
    // "ERROR", "CANCELLED", "INTERRUPTED"). Kept until the next load, also
    // when another sender's media follows it.
    std::optional<QString> idle_reason = std::nullopt;

    bool operator==(const MediaStatusSnapshot&) const = default;
};

// The last receiver status. A volume "level" key that is present but null is
// told apart from one that is absent, because the service maps them to
// different defaults.
struct DeviceStatusSnapshot {
    bool has_volume_level = false;
    std::optional<double> volume_level;
    // The media app that played this sender's movie was closed on the device
    // (another app took the screen) and nothing has been loaded since.
    bool media_app_closed = false;
    // The control connection ended by a fault rather than a disconnect.
    bool connection_lost = false;

    bool operator==(const DeviceStatusSnapshot&) const = default;
};

// One discovered Cast device as the sender client sees it. The connection is
// made lazily by wait(); commands that don't name a timeout never block on
// the network.
class CastDeviceObject {
public:
    virtual ~CastDeviceObject() = default;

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

// A running discovery; stop() ends it and is called at most once.
class DiscoveryHandle {
public:
    virtual ~DiscoveryHandle() = default;
    virtual void stop() = 0;
};

struct DiscoveryResult {
    std::vector<std::shared_ptr<CastDeviceObject>> devices;  // in discovery order
    std::unique_ptr<DiscoveryHandle> handle;
};

// The sender client the service sits on; swapped for a fake in tests.
class CastPlatform {
public:
    virtual ~CastPlatform() = default;
    // Blocks for `timeout` seconds.
    virtual DiscoveryResult discover(double timeout) = 0;
};

}  // namespace reelhome
