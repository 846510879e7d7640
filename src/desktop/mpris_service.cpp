#include "mpris_service.h"

#include "mpris_player_adaptor.h"
#include "mpris_root_adaptor.h"
#include "player_core.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QLoggingCategory>

#include <cmath>

namespace reelhome {
namespace {

Q_LOGGING_CATEGORY(mpris_log, "reelhome.mpris")

const QString object_path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString player_interface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A reported position this far from where playback would have taken it
// was moved: by the window, by the TV's own remote, by another sender.
constexpr double jump_tolerance = 3.0;
// A seek asked through the bus has landed when the TV reports a position
// this close to its target, or after this many reports in any case.
constexpr double landing_tolerance = 2.0;
constexpr int reports_for_a_seek = 5;

}  // namespace

MprisService::MprisService(PlayerCore& core, DesktopWindow& window, QDBusConnection bus, QObject* parent)
    : QObject(parent), _core(core), _window(window), _bus(std::move(bus)), _state(core.state())
{
    new MprisRootAdaptor(this);
    _player = new MprisPlayerAdaptor(this);
    connect(&core, &PlayerCore::state_changed, this, &MprisService::_on_state);
    _told = QVariantMap{{QStringLiteral("PlaybackStatus"), _player->playback_status()},
                        {QStringLiteral("Metadata"), _player->metadata()},
                        {QStringLiteral("Volume"), _player->volume()},
                        {QStringLiteral("CanControl"), _player->can_control()}};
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
    const double offset = static_cast<double>(offset_us) / 1e6;
    _expect_seek(std::max(0.0, _state.position + offset));
    _core.jump(offset);
}

void MprisService::set_position(const QString& track_id, std::int64_t position_us)
{
    // A client that saw an earlier cast means that one, which is gone.
    if (track_id != _track.id || position_us < 0)
        return;
    const double position = static_cast<double>(position_us) / 1e6;
    if (_track.duration > 0.0 && position > _track.duration)
        return;
    _expect_seek(position);
    _core.seek(position);
}

void MprisService::_expect_seek(double target)
{
    _seek = Seek{target, reports_for_a_seek};
}

void MprisService::_on_state(const PlayerState& state)
{
    const PlayerState before = std::exchange(_state, state);
    if (state.preparing_new_cast() && !before.preparing_new_cast()) {
        // Each cast is a track of its own, even of the same movie.
        ++_casts;
        _seek.reset();
        _report.reset();
        _settling = 2;
        _track = MprisTrack{QStringLiteral("/org/reelhome/Reelhome/cast/%1").arg(_casts),
                            _core.request() ? _core.request()->movie : QString(), 0.0};
    }
    // Until the new movie plays, the duration is still the last one's.
    if (!_track.id.isEmpty() && state.duration > 0.0 &&
        (state.phase == PlayerPhase::playing || state.phase == PlayerPhase::paused))
        _track.duration = state.duration;
    _notice_seek(state);
    _signal_changes();
}

void MprisService::_notice_seek(const PlayerState& now)
{
    // Only the TV's report on the movie of this cast says where it is.
    if (!now.tv_reported || now.controls_held ||
        (now.phase != PlayerPhase::playing && now.phase != PlayerPhase::paused))
        return;
    const Report report{now.position, now.phase == PlayerPhase::playing, std::chrono::steady_clock::now()};
    bool jumped = false;
    if (_seek) {
        jumped = std::abs(now.position - _seek->target) <= landing_tolerance || --_seek->reports_left <= 0;
        if (jumped)
            _seek.reset();
    } else if (_report && _settling == 0) {
        const double elapsed = std::chrono::duration<double>(report.at - _report->at).count();
        const double expected = _report->position + (_report->playing ? elapsed : 0.0);
        jumped = std::abs(now.position - expected) > jump_tolerance;
    }
    _report = report;
    if (_settling > 0)
        --_settling;
    if (jumped && !_service_name.isEmpty())
        Q_EMIT _player->Seeked(mpris_microseconds(now.position));
}

void MprisService::_signal_changes()
{
    const bool control = _player->can_control();
    const QVariantMap now{{QStringLiteral("PlaybackStatus"), _player->playback_status()},
                          {QStringLiteral("Metadata"), _player->metadata()},
                          {QStringLiteral("Volume"), _player->volume()},
                          {QStringLiteral("CanControl"), control}};
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (_told.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    if (changed.contains(QStringLiteral("CanControl"))) {
        for (const char* name : {"CanPlay", "CanPause", "CanSeek"})
            changed.insert(QLatin1String(name), control);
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
