#pragma once

#include "cast_device.h"
#include "cast_status.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// The program's only contact with Cast devices: discovery, one connected
// device, media commands, volume and a status snapshot. Safe to call from the
// GUI thread and worker threads at once; status and the playback commands
// never wait for the network.
class CastService {
public:
    CastService();   // no network, no threads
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
};

// The local IPv4 address on the route to `remote_host` (dotted decimal).
// Throws std::system_error with the operating system's message.
QString local_ip_for(const QString& remote_host);

}  // namespace reelhome
