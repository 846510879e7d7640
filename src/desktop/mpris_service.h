#pragma once

#include "desktop/mpris_values.h"
#include "player/player_event.h"
#include "player/player_state.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>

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
// and every seek or restart the core says has landed as Seeked. Lives on the GUI thread, where Qt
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
    void _on_state(const PlayerState& state);
    void _on_event(const PlayerEvent& event);
    void _signal_changes();

    PlayerCore& _core;
    DesktopWindow& _window;
    QDBusConnection _bus;
    QString _service_name;
    MprisPlayerAdaptor* _player = nullptr;

    PlayerState _state;
    MprisTrack _track;
    int _casts = 0;
    // The last track the TV played, and whether `_track` has played yet: a
    // new cast that fails without touching what plays leaves that playing.
    MprisTrack _played;
    bool _track_played = false;
    // What the last PropertiesChanged told.
    QVariantMap _told;
};

}  // namespace reelhome
