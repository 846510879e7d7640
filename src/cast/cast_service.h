#pragma once

#include "cast/cast_device.h"
#include "cast/cast_platform.h"
#include "cast/cast_status.h"
#include "cast/media_command.h"
#include "cast/media_load.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include "base/stop_token.h"

namespace reelhome {

// The program's only contact with Cast devices: discovery, connections to
// the TVs in use, media commands, volume and status snapshots. Every command
// names the TV it is for; there is no "current" TV that a late connection
// could change under a caller. Safe to call from several threads at once;
// status and the playback commands never wait for the network.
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

    std::vector<CastDevice> discover(std::chrono::steady_clock::duration timeout = std::chrono::seconds(8));
    // Connects to `device` (or finds it connected) and keeps it in use;
    // returns the address the connection reached. Throws when it cannot be
    // reached within 15 s, and OperationCancelled once `stop` is triggered.
    QString connect(const CastDevice& device, StopToken stop = {});
    // Loads the movie on `device` and waits until it plays; a failed or
    // cancelled wait withdraws this load from the TV. A subtitle track
    // without a URL is left out.
    void play_media(const CastDevice& device, const MediaLoad& media, StopToken stop = {});
    // Each does nothing when `device` is not connected; seeks before the
    // start go to the start, and the volume is held within 0 to 1.
    void command(const CastDevice& device, MediaCommand command);
    void play(const CastDevice& device);
    void pause(const CastDevice& device);
    void stop(const CastDevice& device);
    void seek(const CastDevice& device, Seconds position);
    void set_volume(const CastDevice& device, double level);
    // Empty while `device` is not connected.
    CastStatus status(const CastDevice& device) const;
    // Stops what plays on every TV in use other than `kept` and closes its
    // connection; bounded by the disconnect limit per TV.
    void release_all_but(const CastDevice& kept);
    // Called on a thread of the Cast client's when a TV in use reports that
    // the movie loaded on it ended.
    void set_end_listener(std::function<void()> listener);
    void close_browser();
    // Closes every connection; bounded.
    void close();

private:
    std::shared_ptr<CastReceiver> _in_use_receiver(const CastDevice& device) const;

    const std::shared_ptr<CastPlatform> _platform;
    const std::chrono::steady_clock::duration _load_wait;
    // Guards the three fields below; held only to copy or swap them, never
    // across network work.
    mutable std::mutex _lock;
    std::map<QString, std::shared_ptr<CastReceiver>> _casts;
    std::unique_ptr<DiscoveryHandle> _browser;
    // The TVs connected for casting, by UUID: the same connection serves
    // every command for that TV, even after a new discovery made another
    // object for it.
    std::map<QString, std::shared_ptr<CastReceiver>> _in_use;
    std::function<void()> _end_listener;
};

// Orders devices by name after full Unicode case folding, code point by code
// point; devices whose names fold alike keep their order.
void sort_by_folded_name(std::vector<CastDevice>& devices);

}  // namespace reelhome
