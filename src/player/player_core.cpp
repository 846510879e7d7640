#include "player_core.h"

#include "cast_service.h"
#include "core_relay.h"
#include "dnssd_platform.h"
#include "hls_transcoder.h"
#include "local_media_server.h"
#include "operation_cancelled.h"
#include "owned_temp_directory.h"
#include "playback_math.h"
#include "probe_cache.h"
#include "tv_ending.h"
#include "worker_pool.h"

#include <QLocale>
#include <QTimer>

#include <vector>

namespace reelhome {

namespace {

void register_metatypes()
{
    qRegisterMetaType<reelhome::CastDevice>("reelhome::CastDevice");
    qRegisterMetaType<QList<reelhome::CastDevice>>("QList<reelhome::CastDevice>");
    qRegisterMetaType<reelhome::MovieSubtitleLook>("reelhome::MovieSubtitleLook");
    qRegisterMetaType<reelhome::PlayerState>("reelhome::PlayerState");
    qRegisterMetaType<std::function<void()>>("std::function<void()>");
}

}  // namespace

PlayerCore::PlayerCore(Options options, QObject* parent) : QObject(parent)
{
    register_metatypes();
    std::shared_ptr<CastPlatform> platform = options.cast_platform;
    if (!platform)
        platform = std::make_shared<DnsSdPlatform>();
    _services.cast = std::make_shared<CastService>(std::move(platform), options.load_wait);
    _services.server = std::make_shared<LocalMediaServer>();
    _services.transcoder = std::make_shared<HLSTranscoder>();
    _services.probes = std::make_shared<ProbeCache>();
    _jobs = std::make_unique<WorkerPool>(1, QStringLiteral("reelhome-cast"));
    _looks = std::make_unique<WorkerPool>(2, QStringLiteral("reelhome-look"));
    _relay = std::make_shared<CoreRelay>();
    connect(_relay.get(), &CoreRelay::deliver, this, [](const std::function<void()>& continuation) { continuation(); });

    _subtitle_folder = std::make_unique<OwnedTempDirectory>(QStringLiteral("reelhome-subtitles-"),
                                                            "Could not create a temporary folder for subtitles");
    _services.subtitle_root = _subtitle_folder->path();
    try {
        _services.server->start();
    } catch (...) {
        // The program ends here; leave no empty folder behind.
        _subtitle_folder->remove();
        throw;
    }

    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &PlayerCore::poll_status);
    _timer->start();
}

PlayerCore::~PlayerCore()
{
    shutdown();
    // Both pools' tasks get one bounded wait between them, after which any
    // still running are left to end alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    _jobs->set_exit_limit(left());
    _jobs.reset();
    _looks->set_exit_limit(left());
    _looks.reset();
    // A preparation that slipped past the cancellation may have started
    // ffmpeg after the first stop.
    try {
        _services.transcoder->stop();
    } catch (...) {
    }
}

void PlayerCore::shutdown()
{
    if (_closed)
        return;
    _closed = true;
    _timer->stop();
    _job.request_stop();
    _look.request_stop();
    _jobs->shutdown();
    _looks->shutdown();
    try {
        _services.transcoder->stop();
    } catch (...) {
        // ffmpeg would not die; the remaining steps still free everything
        // else, and the destructor tries the transcoder again.
    }
    _services.server->stop();
    _services.cast->close();
    _subtitle_folder->remove();
}

bool PlayerCore::wait_for_background(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!_jobs->wait_idle(limit))
        return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return _looks->wait_idle(std::max(left, std::chrono::milliseconds(0)));
}

QString PlayerCore::subtitle_root() const
{
    return _services.subtitle_root;
}

void PlayerCore::_publish()
{
    Q_EMIT state_changed(_state);
}

std::stop_token PlayerCore::_replace_job()
{
    _job.request_stop();
    _job = std::stop_source();
    return _job.get_token();
}

// ---- commands ---------------------------------------------------------------

void PlayerCore::discover(double timeout)
{
    if (_closed)
        return;
    _looks->submit([service = _services.cast, relay = _relay, timeout, this] {
        try {
            const std::vector<CastDevice> found = service->discover(timeout);
            QList<CastDevice> devices(found.begin(), found.end());
            Q_EMIT relay->deliver([this, devices] {
                if (!_closed)
                    Q_EMIT devices_found(devices);
            });
        } catch (const std::exception& failure) {
            const QString message = QString::fromUtf8(failure.what());
            Q_EMIT relay->deliver([this, message] {
                if (!_closed)
                    Q_EMIT discovery_failed(message);
            });
        } catch (...) {
            Q_EMIT relay->deliver([this] {
                if (!_closed)
                    Q_EMIT discovery_failed(QString());
            });
        }
    });
}

void PlayerCore::look_for_movie_subtitles(const QString& movie)
{
    if (_closed)
        return;
    _look.request_stop();
    _look = std::stop_source();
    // ffprobe may take seconds on a large file or a slow disk; the answer
    // comes when it is ready.
    _looks->submit([movie, relay = _relay, look = _look.get_token(), this] {
        MovieSubtitleLook found{movie, std::nullopt};
        try {
            found.stream = choose_subtitle_stream(find_text_subtitle_streams(movie), QLocale::system());
        } catch (...) {
            // No subtitles from the movie, as for a movie without any.
        }
        Q_EMIT relay->deliver([this, found, look] {
            if (!_closed && !look.stop_requested())
                Q_EMIT movie_subtitles_found(found);
        });
    });
}

void PlayerCore::forget_movie_subtitles()
{
    _look.request_stop();
}

void PlayerCore::cast(CastRequest request)
{
    if (_closed)
        return;
    _start(std::move(request), false);
}

void PlayerCore::_start(CastRequest request, bool restart, bool stepping_down)
{
    const std::stop_token stop = _replace_job();
    _watching = false;
    _request = request;
    _state.phase = PlayerPhase::preparing;
    _state.stepping_down = stepping_down;
    _state.restart_at = restart ? std::optional<double>(request.start_at) : std::nullopt;
    _state.controls_held = restart;
    _state.ending.reset();
    _state.failure.clear();
    _state.device_name = request.device.name;
    if (!restart)
        _state.mode.reset();
    _publish();

    _jobs->submit(
        [services = _services, relay = _relay, request, stop, asked = std::chrono::steady_clock::now(), this] {
            const auto began = std::chrono::steady_clock::now();
            try {
                PreparedCast prepared = prepare_cast(services, request, stop, [&] {
                    Q_EMIT relay->deliver([this, device = request.device, stop] {
                        if (!_closed && !stop.stop_requested())
                            _on_connected(device);
                    });
                });
                prepared.timings.superseded = std::chrono::duration<double>(began - asked).count();
                Q_EMIT relay->deliver([this, request, prepared, stop] {
                    if (!_closed && !stop.stop_requested())
                        _on_prepared(request, prepared);
                });
            } catch (const OperationCancelled&) {
                // A newer command took over; it says what happens now.
            } catch (const CastRefused& refused) {
                Q_EMIT relay->deliver([this, message = QString::fromUtf8(refused.what()), next = refused.next, stop] {
                    if (!_closed && !stop.stop_requested())
                        _on_failed(message, next);
                });
            } catch (const std::exception& failure) {
                Q_EMIT relay->deliver([this, message = QString::fromUtf8(failure.what()), stop] {
                    if (!_closed && !stop.stop_requested())
                        _on_failed(message);
                });
            } catch (...) {
                Q_EMIT relay->deliver([this, stop] {
                    if (!_closed && !stop.stop_requested())
                        _on_failed(QString());
                });
            }
        });
}

void PlayerCore::_on_connected(const CastDevice& device)
{
    // From here on the poll follows this TV.
    _device = device;
}

void PlayerCore::_on_prepared(const CastRequest& request, const PreparedCast& prepared)
{
    _device = request.device;
    _media_info = prepared.info;
    _timings = prepared.timings;
    _offset = prepared.stream_start;
    _played = 0.0;
    _step_if_unplayable = step_after_refusal(prepared.mode, prepared.plan);
    _watching = true;
    _state.phase = PlayerPhase::playing;
    _state.restart_at.reset();
    _state.mode = prepared.mode;
    _state.device_name = request.device.name;
    if (prepared.info.duration && *prepared.info.duration != 0.0)
        _state.duration = *prepared.info.duration;
    _publish();
}

bool PlayerCore::_step_down(std::optional<CastStep> next)
{
    // Each step is taken once: the ladder only goes down.
    if (!next || !_request || *next <= _request->step)
        return false;
    CastRequest again = *_request;
    again.step = *next;
    _start(std::move(again), false, true);
    return true;
}

void PlayerCore::_on_failed(const QString& message, std::optional<CastStep> next)
{
    if (_step_down(next))
        return;
    _state.phase = PlayerPhase::failed;
    _state.failure = message;
    _state.restart_at.reset();
    _publish();
}

void PlayerCore::seek(double position)
{
    if (_closed || _state.preparing_new_cast())
        return;
    if (_state.mode == CastMode::live && _request) {
        CastRequest again = *_request;
        again.start_at = position;
        _start(std::move(again), true);
        return;
    }
    if (_device)
        _services.cast->seek(*_device, position);
}

void PlayerCore::jump(double offset)
{
    if (_closed)
        return;
    double current = 0.0;
    if (_device) {
        const CastStatus status = _services.cast->status(*_device);
        current = (status.empty() ? 0.0 : status.current_time) + _offset;
    }
    seek(relative_seek_target(current, offset));
}

void PlayerCore::toggle_playback()
{
    if (_state.phase == PlayerPhase::playing)
        pause();
    else
        play();
}

void PlayerCore::play()
{
    _play_or_pause(true);
}

void PlayerCore::pause()
{
    _play_or_pause(false);
}

void PlayerCore::_play_or_pause(bool play)
{
    // After the movie ended, was stopped or never started there is no media
    // of ours on the TV to resume or pause; the next cast starts it again.
    if (_closed || _state.phase == PlayerPhase::ended || _state.phase == PlayerPhase::stopped ||
        _state.phase == PlayerPhase::failed || _state.phase == PlayerPhase::idle)
        return;
    if (_device) {
        if (play)
            _services.cast->play(*_device);
        else
            _services.cast->pause(*_device);
    }
    // A restart under way says what plays next.
    if (_state.phase == PlayerPhase::preparing)
        return;
    _state.phase = play ? PlayerPhase::playing : PlayerPhase::paused;
    _publish();
}

void PlayerCore::stop()
{
    // Nothing was ever cast: nothing to stop.
    if (_closed || !_request)
        return;
    _replace_job();
    _watching = false;
    // Withdraws a load still on its way, on the TV that plays and on the one
    // a preparation may be reaching.
    if (_device)
        _services.cast->stop(*_device);
    if (_request && (!_device || _request->device.uuid != _device->uuid))
        _services.cast->stop(_request->device);
    _state.phase = PlayerPhase::stopped;
    _state.restart_at.reset();
    _state.controls_held = false;
    _publish();
    // Ending ffmpeg may take seconds; it waits its turn behind the
    // preparation it cancelled, so no conversion outlives the Stop.
    _jobs->submit([transcoder = _services.transcoder] {
        try {
            transcoder->stop();
        } catch (...) {
            // An ffmpeg that outlives its kill is left to the close.
        }
    });
}

void PlayerCore::set_volume(double level)
{
    if (!_closed && _device)
        _services.cast->set_volume(*_device, level);
}

double PlayerCore::known_duration() const
{
    if (_media_info && _media_info->duration && *_media_info->duration != 0.0)
        return *_media_info->duration;
    if (!_device)
        return 0.0;
    const CastStatus status = _services.cast->status(*_device);
    return status.empty() ? 0.0 : status.duration;
}

void PlayerCore::poll_status()
{
    if (_closed)
        return;
    // The transcoder ends a conversion that would fill the disk on a thread
    // of its own; the poll is where the core learns of it.
    if (const std::optional<QString> interruption = _services.transcoder->take_interruption())
        Q_EMIT conversion_interrupted(*interruption);
    if (!_device)
        return;
    const CastStatus status = _services.cast->status(*_device);
    if (status.empty())
        return;
    _state.tv_reported = true;
    _state.controls_held = false;
    // The conversion keeps only a few minutes ahead of what the TV shows.
    if (_watching && _state.mode == CastMode::live)
        _services.transcoder->set_playhead(status.current_time);
    _state.position = status.current_time + _offset;
    _state.duration = known_duration();
    _state.volume = status.volume;
    if (_watching && status.player_state == QLatin1String("PLAYING"))
        _played = std::max(_played, status.current_time);
    if (_watching) {
        if (const std::optional<CastEnding> ending = tv_ending(status)) {
            _watching = false;
            // A stream the TV gives up on before it really played is one it
            // cannot decode; the same movie converted may play.
            constexpr double early = 5.0;
            if (*ending == CastEnding::unplayable && _played < early && _step_down(_step_if_unplayable))
                return;
            _state.phase = PlayerPhase::ended;
            _state.ending = ending;
        }
    }
    // The TV's own word on pause and play, for the movie that is ours.
    if (_state.phase == PlayerPhase::playing || _state.phase == PlayerPhase::paused) {
        if (status.player_state == QLatin1String("PLAYING"))
            _state.phase = PlayerPhase::playing;
        else if (status.player_state == QLatin1String("PAUSED"))
            _state.phase = PlayerPhase::paused;
    }
    _publish();
}

}  // namespace reelhome
