#pragma once

#include "mpris_values.h"
#include "player_state.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace reelhome {

class DesktopWindow;
class MprisPlayerAdaptor;
class PlayerCore;

// The MPRIS 2 service of one window: the object /org/mpris/MediaPlayer2
// with the org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player
// interfaces, under the bus name org.mpris.MediaPlayer2.reelhome, or
// org.mpris.MediaPlayer2.reelhome.instance<pid> when another program holds
// that. Media keys and the desktop's media controls reach the core through
// it; it tells them every change of the core's state as PropertiesChanged,
// and a position that jumped as Seeked. Lives on the GUI thread, where Qt
// delivers the bus's calls; it never waits on the bus.
class MprisService : public QObject {
    Q_OBJECT
public:
    MprisService(PlayerCore& core, DesktopWindow& window, QDBusConnection bus, QObject* parent = nullptr);
    ~MprisService() override;

    // Empty when the service could not be registered.
    const QString& service_name() const { return _service_name; }

    // What the interfaces read and do.
    PlayerCore& core() const { return _core; }
    DesktopWindow& window() const { return _window; }
    const QDBusConnection& bus() const { return _bus; }
    const PlayerState& state() const { return _state; }
    const MprisTrack& track() const { return _track; }
    void seek_by(std::int64_t offset_us);
    void set_position(const QString& track_id, std::int64_t position_us);

private:
    struct Seek {
        double target = 0.0;
        int reports_left = 0;
    };
    void _on_state(const PlayerState& state);
    void _signal_changes();
    void _notice_seek(const PlayerState& now);
    void _expect_seek(double target);

    PlayerCore& _core;
    DesktopWindow& _window;
    QDBusConnection _bus;
    QString _service_name;
    MprisPlayerAdaptor* _player = nullptr;

    PlayerState _state;
    MprisTrack _track;
    int _casts = 0;
    // What the last PropertiesChanged told.
    QVariantMap _told;
    // A seek asked through the bus, until the TV reports its result.
    std::optional<Seek> _seek;
    // The TV's last word on the movie of this cast.
    struct Report {
        double position = 0.0;
        bool playing = false;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Report> _report;
    // States of a new cast that may still carry the previous movie's
    // position: the one that says it plays, and the TV's first report.
    int _settling = 0;
};

}  // namespace reelhome
