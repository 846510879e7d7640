#pragma once

#include "cast_device.h"
#include "cast_preparation.h"
#include "cast_request.h"
#include "movie_subtitle_look.h"
#include "player_state.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QTimer;

namespace reelhome {

class CastPlatform;
class CastService;
class CoreRelay;
class HLSTranscoder;
class LocalMediaServer;
class OwnedTempDirectory;
class ProbeCache;
class WorkerPool;

// The casting core: it owns the Cast service, the media server, the
// transcoder, the worker threads and the caches, takes commands from any
// number of front-ends (the window, desktop media controls) and tells them
// everything through one value, `PlayerState`. It knows no window.
//
// Lives on the thread that made it (the GUI thread); every command returns at
// once. Waits run on its own threads: preparations and the ends of
// conversions one after another on "reelhome-cast-0", discovery and
// subtitle looks on "reelhome-look-N". Each command cancels what it makes
// obsolete through the stop token of the work it replaces, and results of
// cancelled work are dropped.
class PlayerCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where receivers are found; none means the network's mDNS.
        std::shared_ptr<CastPlatform> cast_platform = nullptr;
        // How long a loaded movie may take to start on the TV.
        std::chrono::steady_clock::duration load_wait = std::chrono::seconds(20);
    };

    // Throws when the subtitle folder cannot be created or the media server
    // cannot start.
    explicit PlayerCore(Options options, QObject* parent = nullptr);
    // Shuts down if that has not happened yet.
    ~PlayerCore() override;

    PlayerCore(const PlayerCore&) = delete;
    PlayerCore& operator=(const PlayerCore&) = delete;

    // Commands.
    void discover(double timeout = 8.0);
    void look_for_movie_subtitles(const QString& movie);
    // Drops a look still running: its answer is for a choice replaced.
    void forget_movie_subtitles();
    void cast(CastRequest request);
    // Direct play: a seek on the TV. Live conversion: the request that plays
    // is prepared again from `position`. Ignored while a new cast prepares.
    void seek(double position);
    // A seek by `offset` seconds from where the TV is now, never before 0.
    void jump(double offset);
    void toggle_playback();
    void play();
    void pause();
    void stop();
    void set_volume(double level);
    // Reads the TV's status now instead of at the next tick.
    void poll_status();
    // Ends everything, waiting a bounded time; also the destructor's first
    // step. Commands afterwards do nothing.
    void shutdown();

    // True once no work of the core's threads runs any more, within
    // `limit`; its results may still be on their way to this thread.
    bool wait_for_background(std::chrono::milliseconds limit);

    const PlayerState& state() const { return _state; }
    // The movie's duration: the probe's when known, else the TV's, else 0.
    double known_duration() const;
    std::optional<CastRequest> request() const { return _request; }
    std::optional<MediaInfo> media_info() const { return _media_info; }
    // The movie time at which the stream that plays begins: a restart's
    // start, or the keyframe before it when the picture is copied.
    double stream_start() const { return _offset; }
    PreparationTimings last_timings() const { return _timings; }
    QString subtitle_root() const;

    // The once-a-second status poll, and the parts the core drives: for
    // tests and benchmarks that watch them.
    const QTimer& poll_timer() const { return *_timer; }
    const std::shared_ptr<CastService>& cast_service() const { return _services.cast; }
    const std::shared_ptr<LocalMediaServer>& media_server() const { return _services.server; }
    const std::shared_ptr<HLSTranscoder>& transcoder() const { return _services.transcoder; }

Q_SIGNALS:
    void state_changed(reelhome::PlayerState state);
    void devices_found(QList<reelhome::CastDevice> devices);
    void discovery_failed(QString message);
    void movie_subtitles_found(reelhome::MovieSubtitleLook found);
    // A conversion was ended because the disk is almost full; the TV plays
    // on through what was converted.
    void conversion_interrupted(QString message);

private:
    void _start(CastRequest request, bool restart, bool stepping_down = false);
    // Casts the request again one step down, when a step is left; false
    // when there is none.
    bool _step_down(std::optional<CastStep> next);
    void _play_or_pause(bool play);
    void _on_connected(const CastDevice& device);
    void _on_prepared(const CastRequest& request, const PreparedCast& prepared);
    void _on_failed(const QString& message, std::optional<CastStep> next = std::nullopt);
    // Cancels the preparation in flight and returns the token for the next.
    std::stop_token _replace_job();
    void _publish();

    CastingServices _services;
    std::unique_ptr<OwnedTempDirectory> _subtitle_folder;
    std::unique_ptr<WorkerPool> _jobs;
    std::unique_ptr<WorkerPool> _looks;
    std::shared_ptr<CoreRelay> _relay;
    QTimer* _timer = nullptr;

    PlayerState _state;
    std::stop_source _job;
    std::stop_source _look;
    // What was asked for last and where it went; kept after Stop, so a seek
    // in live conversion starts the same movie again.
    std::optional<CastRequest> _request;
    std::optional<CastDevice> _device;  // the TV connected for it
    std::optional<MediaInfo> _media_info;
    double _offset = 0.0;  // movie time at which the TV's stream begins
    // How far the stream that plays has got on the TV, and the step to take
    // when the TV gives up on it early.
    double _played = 0.0;
    std::optional<CastStep> _step_if_unplayable;
    // Set while the movie that plays may still end on the TV.
    bool _watching = false;
    PreparationTimings _timings;
    bool _closed = false;
};

}  // namespace reelhome
