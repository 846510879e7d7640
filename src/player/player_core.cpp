/*
 * Turns commands, timer ticks and worker results into inputs, passes each one to `apply_rules`
 * through `_apply`, stores the model that comes back and carries out its effects. Slow work runs
 * on two pools whose tasks hold shared pointers to the services and send results back through the
 * relay's `deliver` signal, so the model is changed only on the core's own thread. Replaced work
 * is recognised by its stop token, checked again when its result arrives. `shutdown` applies one
 * last input and then sets `_closed`, after which `_apply` does nothing.
 */
#include "player/player_core.h"

#include "base/operation_cancelled.h"
#include "base/owned_temp_directory.h"
#include "cast/cast_service.h"
#include "cast/dnssd_platform.h"
#include "media/movie_folder.h"
#include "media/probe_cache.h"
#include "media/subtitle_extracts.h"
#include "media/subtitles.h"
#include "player/core_relay.h"
#include "player/movie_file_check.h"
#include "player/resume_store.h"
#include "player/worker_pool.h"
#include "server/local_media_server.h"
#include "transcoder/hls_transcoder.h"

#include <QLocale>
#include <QSettings>
#include <QTimer>

#include <thread>
#include <vector>

namespace reelhome {

namespace {

const QString remember_setting = QStringLiteral("remember_positions");
const QString subtitle_size_setting = QStringLiteral("subtitle_size");
const QString subtitle_style_setting = QStringLiteral("subtitle_style");

// A stored value outside the enum's range (a newer or edited file) reads as
// the default.
template <typename Enum>
Enum stored(const QString& key, Enum fallback, Enum last)
{
    // toInt reports through `ok` whether the stored value was a number at all; without it,
    // unreadable text would come back as 0 and pass for the first enumerator.
    bool ok = false;
    const int value = QSettings().value(key, static_cast<int>(fallback)).toInt(&ok);
    // The check takes the enumerators to run from 0 to `last` without gaps. An enumerator added
    // after `last` reads as the fallback until the caller passes the new last one.
    return ok && value >= 0 && value <= static_cast<int>(last) ? static_cast<Enum>(value) : fallback;
}

// A queued signal copies its arguments through Qt's metatype system, and `deliver` carries a
// std::function from worker threads, so the constructor registers the types before it makes any
// connection.
void register_metatypes()
{
    qRegisterMetaType<reelhome::CastDevice>("reelhome::CastDevice");
    qRegisterMetaType<QList<reelhome::CastDevice>>("QList<reelhome::CastDevice>");
    qRegisterMetaType<reelhome::PlayerState>("reelhome::PlayerState");
    qRegisterMetaType<reelhome::PlayerEvent>("reelhome::PlayerEvent");
    qRegisterMetaType<std::function<void()>>("std::function<void()>");
}

// Joins several lambdas into one object with all their call operators, so std::visit picks the
// handler by the effect's type. An effect type that no handler accepts fails to compile.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace

PlayerCore::PlayerCore(Options options, QObject* parent) : QObject(parent)
{
    register_metatypes();
    std::shared_ptr<CastPlatform> platform = options.cast_platform;
    // A platform given in the options is used as it is; the network one is made only when there is
    // none.
    if (!platform)
        platform = std::make_shared<DnsSdPlatform>();
    // The services are shared because tasks on the pools copy these pointers, and a task left to
    // end alone may still use them after the core is gone.
    _services.cast = std::make_shared<CastService>(std::move(platform), options.load_wait);
    _services.server = std::make_shared<LocalMediaServer>();
    _services.transcoder = std::make_shared<HLSTranscoder>();
    _services.probes = std::make_shared<ProbeCache>();
    // Only an absent option falls back to the default file; an empty path is a value and goes
    // through as it is.
    _positions = std::make_unique<ResumeStore>(options.positions_file.value_or(ResumeStore::default_file()));
    // The stored settings go straight into the model, not through `_apply`: no front-end can be
    // connected yet, so there is nobody to tell.
    _model.state.remember_positions = QSettings().value(remember_setting, true).toBool();
    _model.state.subtitle_look.size = stored(subtitle_size_setting, SubtitleSize::normal, SubtitleSize::huge);
    _model.state.subtitle_look.style = stored(subtitle_style_setting, SubtitleStyle::outline, SubtitleStyle::box);
    // The single thread is what keeps preparations and conversion stops in the order they were
    // submitted. With a second one, a stop could overtake the preparation it follows.
    _cast_threads = std::make_unique<WorkerPool>(1, QStringLiteral("reelhome-cast"));
    _look_threads = std::make_unique<WorkerPool>(2, QStringLiteral("reelhome-look"));
    _relay = std::make_shared<CoreRelay>();
    // With the core as context object, a signal emitted on a worker thread is queued to the core's
    // thread, and Qt discards it if the core is destroyed first. That is why continuations may
    // capture `this`.
    connect(_relay.get(), &CoreRelay::deliver, this, [](const std::function<void()>& continuation) { continuation(); });
    // The TV's word that a movie ended is acted on at once: the next one in
    // the queue should not wait for the next tick.
    _services.cast->set_end_listener([relay = std::weak_ptr<CoreRelay>(_relay), this] {
        // The listener holds the relay weakly, so it does not keep it alive, and it delivers
        // nothing once the relay is gone.
        if (const std::shared_ptr<CoreRelay> alive = relay.lock()) {
            Q_EMIT alive->deliver([this] {
                if (!_closed)
                    poll_status();
            });
        }
    });

    _subtitle_folder = std::make_unique<OwnedTempDirectory>(QStringLiteral("reelhome-subtitles-"),
                                                            "Could not create a temporary folder for subtitles");
    _services.subtitle_root = _subtitle_folder->path();
    _services.subtitle_extracts = std::make_shared<SubtitleExtracts>(_subtitle_folder->path(), options.subtitle_reader);
    _services.subtitle_extracts->set_failure_listener(
        [relay = std::weak_ptr<CoreRelay>(_relay), this](const QString& movie, const QString&) {
            if (const std::shared_ptr<CoreRelay> alive = relay.lock())
                Q_EMIT alive->deliver([this, movie] { _apply(input::InnerSubtitlesUnreadable{movie}); });
        });
    try {
        // A constructor that throws never reaches its destructor, so `shutdown` would not run to
        // remove the folder; the handler below does it.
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
    // Gives the first status report a starting point; otherwise its elapsed time would count from
    // the clock's epoch.
    _last_report = std::chrono::steady_clock::now();
}

PlayerCore::~PlayerCore()
{
    shutdown();
    // Both pools' tasks get one bounded wait between them, after which any
    // still running are left to end alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Computed anew at each call: if the cast pool takes 3 of the 5 seconds to end, the look pool
    // gets 2, and if it takes all 5, the look pool gets 0, never a negative wait.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    // The limit has to be set before the reset, which destroys the pool.
    _cast_threads->set_exit_limit(left());
    _cast_threads.reset();
    _look_threads->set_exit_limit(left());
    _look_threads.reset();
    // A preparation that slipped past the cancellation may have started
    // ffmpeg after the first stop.
    try {
        // Nothing may be thrown out of a destructor, as that would end the program, so a failure
        // here is swallowed.
        _services.transcoder->stop();
    } catch (...) {
    }
}

void PlayerCore::shutdown()
{
    // Makes a second call harmless, such as the destructor's after an explicit shutdown.
    if (_closed)
        return;
    // Where the movie was is kept before anything ends. Nobody is told:
    // the front-ends may be half gone by now.
    _apply(input::Close{}, false);
    // Set only after Close has been applied, because `_apply` returns at once when this is true
    // and the closing effects would be lost.
    _closed = true;
    _services.cast->set_end_listener({});
    _timer->stop();
    // The stops are requested before the pools shut down, so that running tasks can notice them
    // and finish early.
    _preparation_stop.request_stop();
    _subtitle_look_stop.request_stop();
    _subtitle_read_stop.request_stop();
    _cast_threads->shutdown();
    _look_threads->shutdown();
    try {
        _services.transcoder->stop();
    } catch (...) {
        // ffmpeg would not die; the remaining steps still free everything
        // else, and the destructor tries the transcoder again.
    }
    _services.server->stop();
    _services.cast->close();
    // Comes after the pools, the server and the cast service have been told to end, since tasks
    // were given this path through `_services`.
    _subtitle_folder->remove();
}

bool PlayerCore::wait_for_background(std::chrono::milliseconds limit)
{
    // Both waits share one deadline: with a limit of 1000 ms and a cast pool idle after 300 ms,
    // the look pool gets the remaining 700 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!_cast_threads->wait_idle(limit))
        return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return _look_threads->wait_idle(std::max(left, std::chrono::milliseconds(0)));
}

StopToken PlayerCore::_replace_preparation()
{
    _preparation_stop.request_stop();
    // A requested stop cannot be taken back, so the next preparation needs a fresh source. Tokens
    // already handed out stay tied to the old one and remain stopped.
    _preparation_stop = StopSource();
    return _preparation_stop.get_token();
}

// ---- the rules and their effects ---------------------------------------------

void PlayerCore::_apply(const CoreInput& input, bool tell)
{
    if (_closed)
        return;
    // Copied before the model is moved away, for the comparison that decides whether to tell
    // anyone.
    const PlayerState before = _model.state;
    // `_model` is moved out here and is valid again only after the next line, so nothing may read
    // it in between.
    CoreReaction reaction = apply_rules(std::move(_model), input);
    _model = std::move(reaction.model);
    // Events are gathered while the effects run and sent afterwards, not from inside the loop.
    std::vector<PlayerEvent> events;
    for (const CoreEffect& effect : reaction.effects)
        _carry_out(effect, events);
    // The state first, so that a front-end handling an event reads the
    // state it belongs to.
    if (!tell)
        return;
    // An input that leaves the state equal emits no state_changed. A slot may call a command from
    // here and re-enter `_apply`: the new model is already in place and `events` is local to this
    // call.
    if (_model.state != before)
        Q_EMIT state_changed(_model.state);
    for (const PlayerEvent& event : events)
        Q_EMIT happened(event);
}

// Runs on the core's thread in the order the rules listed the effects, so handlers that may block
// for long hand their work to a pool.
void PlayerCore::_carry_out(const CoreEffect& effect, std::vector<PlayerEvent>& events)
{
    std::visit(
        overloaded{
            [&](const effect::Prepare& prepare) { _prepare(prepare); },
            [&](const effect::CancelPreparation&) {
                // The new token is not used; the call is made to stop the preparation in flight.
                _replace_preparation();
                _subtitle_read_stop.request_stop();
                // Clearing the name makes the next `_prepare` create a new read source even for
                // the same movie. Otherwise it would reuse the one just stopped.
                _subtitle_read_movie.clear();
            },
            [&](const effect::DeviceCommand& command) { _services.cast->command(command.device, command.command); },
            [&](const effect::StopConversion&) {
                // Ending ffmpeg may take seconds; it waits its turn behind
                // the preparation it follows, so no conversion outlives it.
                _cast_threads->submit([transcoder = _services.transcoder] {
                    try {
                        transcoder->stop();
                    } catch (...) {
                        // An ffmpeg that outlives its kill is left to the close.
                    }
                });
            },
            [&](const effect::Playhead& playhead) { _services.transcoder->set_playhead(playhead.stream_position); },
            [&](const effect::RememberPosition& remember) { _positions->remember(remember.movie, remember.position); },
            [&](const effect::ForgetPosition& forget) { _positions->forget(forget.movie); },
            [&](const effect::WarmUp& warm) {
                // The result is dropped on purpose: the probe is made to fill the cache that a
                // later cast reads.
                _look_threads->submit([probes = _services.probes, movie = warm.movie] {
                    try {
                        probes->probe(movie);
                    } catch (...) {
                        // Its own cast will meet the failure and report it.
                    }
                });
                // This token belongs to none of the core's stop sources, so a later
                // LookForSubtitles does not discard what this look finds.
                if (warm.look_inside)
                    _look_inside(warm.movie, StopToken());
            },
            [&](const effect::LookForSubtitles& look) {
                // Only the latest of these looks counts; the result of an earlier one is dropped
                // on arrival.
                _subtitle_look_stop.request_stop();
                _subtitle_look_stop = StopSource();
                _look_inside(look.movie, _subtitle_look_stop.get_token());
            },
            [&](const effect::Discover& discover) {
                // The search occupies one of the two look threads while it runs. `this` is used
                // only inside the delivered continuations, never on the worker.
                _look_threads->submit([service = _services.cast, relay = _relay, timeout = discover.timeout, this] {
                    try {
                        const std::vector<CastDevice> found = service->discover(timeout);
                        QList<CastDevice> devices(found.begin(), found.end());
                        Q_EMIT relay->deliver([this, devices] { _apply(input::DevicesFound{devices}); });
                    } catch (const std::exception& failure) {
                        // The text is copied into a QString now, because the exception is gone by
                        // the time the continuation runs.
                        Q_EMIT relay->deliver([this, message = QString::fromUtf8(failure.what())] {
                            _apply(input::DiscoveryFailed{message});
                        });
                    } catch (...) {
                        Q_EMIT relay->deliver([this] { _apply(input::DiscoveryFailed{QString()}); });
                    }
                });
            },
            [&](const effect::Tell& tell) { events.push_back(tell.event); },
        },
        effect);
}

void PlayerCore::_look_inside(const QString& movie, StopToken stop)
{
    // ffprobe may take seconds on a large file or a slow disk; the answer
    // comes when it is ready.
    _look_threads->submit([movie, relay = _relay, stop, probes = _services.probes, this] {
        const FoundTracks found = find_tracks(movie, QLocale::system());
        // Stays empty when the probe fails; the subtitle tracks found are still delivered.
        std::vector<AudioStream> sounds;
        try {
            // The cast probes the same movie; the answer is kept for it.
            sounds = probes->probe(movie).audio_streams;
        } catch (...) {
            // Its cast will meet the failure and report it.
        }
        // The token is checked on delivery, not during the work: a replaced look runs to its end,
        // but its answer is ignored.
        Q_EMIT relay->deliver([this, movie, found, sounds, stop] {
            if (!stop.stop_requested())
                _apply(input::TracksFound{movie, found, sounds});
        });
    });
}

void PlayerCore::_prepare(const effect::Prepare& prepare)
{
    const StopToken stop = _replace_preparation();
    // Casting a movie from 0 and then again from 600 s replaces the preparation token but keeps
    // the read token, so the read goes on. Preparing a different movie stops it and starts a new
    // source.
    if (prepare.request.movie != _subtitle_read_movie) {
        _subtitle_read_stop.request_stop();
        _subtitle_read_stop = StopSource();
        _subtitle_read_movie = prepare.request.movie;
    }
    // `asked` is taken at submission and `began` when the thread picks the task up, so their
    // difference is the time spent queued behind earlier work.
    _cast_threads->submit([services = _services, relay = _relay, request = prepare.request,
                           generation = prepare.generation, stop, read_stop = _subtitle_read_stop.get_token(),
                           asked = std::chrono::steady_clock::now(), this] {
        const auto began = std::chrono::steady_clock::now();
        // Results of a preparation that was replaced meanwhile are dropped.
        const auto deliver = [&](std::function<void()> result) {
            // The token is tested on the core's thread, the same one that replaces preparations,
            // so a result cannot slip in between a replacement and the check.
            Q_EMIT relay->deliver([this, stop, result = std::move(result)] {
                if (!stop.stop_requested())
                    result();
            });
        };
        try {
            // The two callbacks report progress from the worker. Each input carries `generation`,
            // which tells the rules which preparation it belongs to.
            PreparedCast prepared = prepare_cast(
                services, request, stop, [&] { deliver([this, generation] { _apply(input::Connected{generation}); }); },
                [&] { deliver([this, generation] { _apply(input::Replacing{generation}); }); }, read_stop);
            prepared.timings.superseded = began - asked;
            // The media info and timings are written on the core's thread and before `_apply`, so
            // a slot called by the state change already finds the new ones.
            deliver([this, generation, prepared] {
                _media_info = prepared.info;
                _timings = prepared.timings;
                _apply(input::Prepared{generation, prepared});
            });
        } catch (const OperationCancelled&) {
            // A newer command took over; it says what happens now.
        } catch (const MovieUnreadable& unreadable) {
            // The specific handlers stand before the std::exception one, which would catch them
            // first if they derive from it. This one alone sets the flag to true and passes a
            // reason.
            deliver([this, generation, message = QString::fromUtf8(unreadable.what()), reason = unreadable.reason] {
                _apply(input::Failed{generation, message, std::nullopt, true, reason});
            });
        } catch (const CastRefused& refused) {
            // A refusal passes on its `next` value, which the other failures leave empty.
            deliver([this, generation, message = QString::fromUtf8(refused.what()), next = refused.next] {
                _apply(input::Failed{generation, message, next, false, QString()});
            });
        } catch (const std::exception& failure) {
            deliver([this, generation, message = QString::fromUtf8(failure.what())] {
                _apply(input::Failed{generation, message, std::nullopt, false, QString()});
            });
        } catch (...) {
            deliver([this, generation] {
                _apply(input::Failed{generation, QString(), std::nullopt, false, QString()});
            });
        }
    });
}

std::vector<QueueItem> PlayerCore::_items(const QStringList& movies) const
{
    std::vector<QueueItem> items;
    for (const QString& movie : movies) {
        QueueItem item;
        item.movie = movie;
        // The files beside it are there at once; the streams inside it
        // need ffprobe, and come with the look.
        for (const QString& file : find_sidecar_subtitles(movie))
            item.subtitles.push_back(SubtitleOption::of_file(file));
        // Index 0 is the first file found beside the movie. With no such file the index stays
        // unset, which means Off.
        if (!item.subtitles.empty())
            item.shown_subtitle = 0;
        // While remembering is off, stored positions are not looked up and the movie starts
        // without one.
        if (_model.state.remember_positions)
            item.resume_at = _positions->position(movie);
        items.push_back(std::move(item));
    }
    return items;
}

// ---- commands ---------------------------------------------------------------

void PlayerCore::discover(std::chrono::steady_clock::duration timeout)
{
    _apply(input::Discover{timeout});
}

void PlayerCore::open(const QStringList& movies)
{
    QStringList queued = movies;
    // Only a single file is extended; a list of several keeps exactly the movies and order it was
    // given.
    if (movies.size() == 1)
        queued += later_episodes(movies.constFirst());
    _apply(input::SetQueue{_items(queued)});
}

void PlayerCore::append(const QStringList& movies)
{
    _apply(input::AppendQueue{_items(movies)});
}

void PlayerCore::remove(int index)
{
    _apply(input::RemoveItem{index});
}

void PlayerCore::choose_subtitle_file(const QString& file)
{
    _apply(input::ChooseSubtitleFile{file});
}

void PlayerCore::turn_subtitles_off()
{
    // No index means Off, which differs from 0, the first track.
    _apply(input::ChooseSubtitle{std::nullopt});
}

void PlayerCore::choose_subtitle(std::optional<int> index)
{
    _apply(input::ChooseSubtitle{index});
}

void PlayerCore::set_subtitle_delay(Seconds delay)
{
    _apply(input::SetSubtitleDelay{delay});
}

void PlayerCore::choose_sound(int index)
{
    _apply(input::ChooseSound{index});
}

void PlayerCore::cast(const CastDevice& device)
{
    _apply(input::Cast{device});
}

void PlayerCore::seek(Seconds position)
{
    _apply(input::Seek{position});
}

void PlayerCore::jump(Seconds offset)
{
    // Reads the status now, because the position in the state may be a whole tick old. Without a
    // device the default status goes along and the rules decide.
    CastStatus now;
    if (_model.device)
        now = _services.cast->status(*_model.device);
    _apply(input::Jump{offset, now});
}

void PlayerCore::toggle_playback()
{
    _apply(input::TogglePlayback{});
}

void PlayerCore::play()
{
    _apply(input::Play{});
}

void PlayerCore::pause()
{
    _apply(input::Pause{});
}

void PlayerCore::stop()
{
    _apply(input::Stop{});
}

void PlayerCore::next()
{
    _apply(input::Next{});
}

void PlayerCore::previous()
{
    _apply(input::Previous{});
}

void PlayerCore::start_over()
{
    _apply(input::StartOver{});
}

void PlayerCore::set_subtitle_look(SubtitleLook look)
{
    // Checked here as well as in `_apply`, because the settings are written first and would
    // otherwise still change after the close.
    if (_closed)
        return;
    QSettings settings;
    // Stored as plain integers, which `stored` reads back at the next start; renumbering the
    // enumerators would change the meaning of saved settings.
    settings.setValue(subtitle_size_setting, static_cast<int>(look.size));
    settings.setValue(subtitle_style_setting, static_cast<int>(look.style));
    _apply(input::SetSubtitleLook{look});
}

void PlayerCore::set_remember_positions(bool on)
{
    if (_closed)
        return;
    QSettings().setValue(remember_setting, on);
    _apply(input::SetRememberPositions{on});
}

void PlayerCore::set_volume(double level)
{
    // Goes straight to the TV without passing through the rules, so the volume in the state does
    // not change here.
    if (!_closed && _model.device)
        _services.cast->set_volume(*_model.device, level);
}

// Called by the timer each second, by the cast service's end listener and by front-ends, so the
// time between two calls varies.
void PlayerCore::poll_status()
{
    if (_closed)
        return;
    // The transcoder ends a conversion that would fill the disk on a thread
    // of its own, and notices an ffmpeg that ended early; the poll is where
    // the core learns of either.
    if (const std::optional<QString> interruption = _services.transcoder->take_interruption())
        _apply(input::ConversionInterrupted{*interruption});
    if (const std::optional<QString> early_end = _services.transcoder->take_early_end())
        _apply(input::ConversionDied{*early_end});
    // Tested after the conversion inputs, which are applied even without a device and may
    // themselves change the model.
    if (!_model.device)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Reads the old mark and sets the new one in one step, so no time is counted twice: polls at
    // 10.0, 10.4 and 11.0 s give 0.4 and then 0.6.
    const Seconds elapsed = now - std::exchange(_last_report, now);
    _apply(input::Status{_services.cast->status(*_model.device), elapsed});
}

}  // namespace reelhome
