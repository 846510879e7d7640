#pragma once

#include "cast_device.h"
#include "cast_platform.h"
#include "cast_status.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace reelhome {

// The program's only contact with Cast devices: discovery, one connected
// device, media commands, volume and a status snapshot. Safe to call from the
// GUI thread and worker threads at once; status and the playback commands
// never wait for the network.
class CastService {
public:
    CastService();  // no network, no threads
    // Runs the service's rules on another sender client (tests use fakes).
    // `load_wait` bounds the wait for a loaded movie to start (tests shorten
    // it).
    explicit CastService(std::shared_ptr<CastPlatform> platform,
                         std::chrono::steady_clock::duration load_wait = std::chrono::seconds(20));
    ~CastService();

    CastService(const CastService&) = delete;
    CastService& operator=(const CastService&) = delete;

    std::vector<CastDevice> discover(double timeout = 8.0);
    void connect(const CastDevice& device);
    void play_media(const QString& media_url, const QString& content_type, const QString& title,
                    const std::optional<QString>& subtitle_url = std::nullopt, int subtitle_id = 1);
    void play();
    void pause();
    void stop();
    void seek(double seconds);
    void set_volume(double level);
    CastStatus status() const;
    void close_browser();
    void close();

private:
    std::shared_ptr<CastReceiver> _current_device() const;

    const std::shared_ptr<CastPlatform> _platform;
    const std::chrono::steady_clock::duration _load_wait;
    // Guards the three fields below; held only to copy or swap them, never
    // across network work.
    mutable std::mutex _lock;
    std::map<QString, std::shared_ptr<CastReceiver>> _casts;
    std::unique_ptr<DiscoveryHandle> _browser;
    std::shared_ptr<CastReceiver> _current;
    // Devices that were current once stay connected until the service goes,
    // even after a new discovery drops them from _casts.
    std::vector<std::shared_ptr<CastReceiver>> _previously_current;
};

// Orders devices by name after full Unicode case folding, code point by code
// point; devices whose names fold alike keep their order.
void sort_by_folded_name(std::vector<CastDevice>& devices);

}  // namespace reelhome
