#include "desktop/mpris_service.h"

#include "desktop/mpris_player_adaptor.h"
#include "desktop/mpris_root_adaptor.h"
#include "player/player_core.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QLoggingCategory>

namespace reelhome {
namespace {

Q_LOGGING_CATEGORY(mpris_log, "reelhome.mpris")

const QString object_path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString player_interface = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

MprisService::MprisService(PlayerCore& core, DesktopWindow& window, QDBusConnection bus, QObject* parent)
    : QObject(parent), _core(core), _window(window), _bus(std::move(bus)), _state(core.state())
{
    new MprisRootAdaptor(this);
    _player = new MprisPlayerAdaptor(this);
    connect(&core, &PlayerCore::state_changed, this, &MprisService::_on_state);
    connect(&core, &PlayerCore::happened, this, &MprisService::_on_event);
    _told = _player->signalled_properties();
    if (!_bus.isConnected())
        return;
    if (!_bus.registerObject(object_path, this, QDBusConnection::ExportAdaptors)) {
        qCInfo(mpris_log) << "no media controls:" << _bus.lastError().message();
        return;
    }
    // The plain name is for the first Reelhome; another one running
    // already has it.
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.reelhome");
    for (const QString& candidate :
         {name, name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())}) {
        if (_bus.registerService(candidate)) {
            _service_name = candidate;
            return;
        }
    }
    qCInfo(mpris_log) << "no media controls:" << _bus.lastError().message();
    _bus.unregisterObject(object_path);
}

MprisService::~MprisService()
{
    if (!_service_name.isEmpty())
        _bus.unregisterService(_service_name);
    _bus.unregisterObject(object_path);
}

void MprisService::seek_by(std::int64_t offset_us)
{
    _core.jump(std::chrono::duration<double, std::micro>(offset_us));
}

void MprisService::set_position(const QString& track_id, std::int64_t position_us)
{
    // A client that saw an earlier cast means that one, which is gone.
    if (track_id != _track.id || position_us < 0)
        return;
    // Compared in the microseconds Metadata told, so that a client sending
    // back mpris:length itself is not turned away by a rounding; the core
    // keeps a seek that near the end playable.
    if (_track.duration > Seconds(0) && position_us > mpris_microseconds(_track.duration))
        return;
    _core.seek(std::chrono::duration<double, std::micro>(position_us));
}

void MprisService::_on_state(const PlayerState& state)
{
    _state = state;
    // Until the new movie plays, the duration is still the last one's.
    if (!_track.id.isEmpty() && (state.phase == PlayerPhase::playing || state.phase == PlayerPhase::paused)) {
        // A failure beside playback is a new cast that left the movie
        // before it playing; its event, next, puts that track back.
        if (state.failure.isEmpty())
            _track_played = true;
        if (state.duration > Seconds(0))
            _track.duration = state.duration;
    }
    _signal_changes();
}

void MprisService::_on_event(const PlayerEvent& event)
{
    // The state this event belongs to came first, or did not change.
    _state = _core.state();
    switch (event.kind) {
        case PlayerEvent::Kind::cast_started: {
            if (_track_played)
                _played = _track;
            _track_played = false;
            // Each cast is a track of its own, even of the same movie.
            ++_casts;
            const bool known = event.item >= 0 && event.item < static_cast<int>(_state.queue.size());
            const QueueItem item = known ? _state.queue[static_cast<std::size_t>(event.item)] : QueueItem{};
            _track = MprisTrack{QStringLiteral("/org/reelhome/Reelhome/cast/%1").arg(_casts), item.movie, item.title(),
                                Seconds(0)};
            break;
        }
        case PlayerEvent::Kind::cast_failed:
            if (!_track_played && !_played.id.isEmpty() &&
                (_state.phase == PlayerPhase::playing || _state.phase == PlayerPhase::paused)) {
                _track = _played;
                _track_played = true;
            }
            break;
        case PlayerEvent::Kind::seek_landed:
        case PlayerEvent::Kind::restart_landed:
            if (!_service_name.isEmpty())
                Q_EMIT _player->Seeked(mpris_microseconds(event.position));
            break;
        case PlayerEvent::Kind::cast_ended:
        case PlayerEvent::Kind::skipped:
        case PlayerEvent::Kind::conversion_interrupted:
            break;
    }
    _signal_changes();
}

void MprisService::_signal_changes()
{
    const QVariantMap now = _player->signalled_properties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (_told.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // CanPlay, CanPause and CanSeek are CanControl under other names.
    if (changed.contains(QStringLiteral("CanControl"))) {
        for (const char* name : {"CanPlay", "CanPause", "CanSeek"})
            changed.insert(QLatin1String(name), changed.value(QStringLiteral("CanControl")));
    }
    _told = now;
    if (changed.isEmpty() || _service_name.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(object_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << player_interface << changed << QStringList();
    _bus.send(signal);
}

}  // namespace reelhome
