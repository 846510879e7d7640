#pragma once

#include "cast/cast_device.h"
#include "media/subtitle_extracts.h"
#include "player/core_rules.h"
#include "player/player_event.h"
#include "player/player_state.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include "base/stop_token.h"

class QTimer;

namespace reelhome {

class CastPlatform;
class CastService;
class CoreRelay;
class HLSTranscoder;
class LocalMediaServer;
class OwnedTempDirectory;
class ProbeCache;
class ResumeStore;
class WorkerPool;

// The casting core: it owns the queue of movies, the Cast service, the
// media server, the transcoder, the worker threads, the caches and the
// positions remembered across runs. It is made first and knows no window;
// any number of front-ends (the window, the desktop's media controls) send
// it commands and are told everything through one value, `PlayerState`,
// and the edge events beside it, `PlayerEvent`.
//
// Lives on the thread that made it (the GUI thread); every command returns at
// once. Every command and every result of its threads goes through
// `apply_rules`, and the core only carries out the effects: preparations
// and the ends of conversions one after another on "reelhome-cast-0",
// discovery, subtitle looks and probes ahead on "reelhome-look-N". Each
// command cancels what it makes obsolete through the stop token of the work
// it replaces, and results of replaced work are dropped.
class PlayerCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where receivers are found; none means the network's mDNS.
        std::shared_ptr<CastPlatform> cast_platform = nullptr;
        // How long a loaded movie may take to start on the TV.
        std::chrono::steady_clock::duration load_wait = std::chrono::seconds(20);
        // Where positions are remembered; none means the user's state
        // folder, an empty path means nothing is kept across runs.
        std::optional<QString> positions_file = std::nullopt;
        // How a text stream inside a movie is read; none means ffmpeg.
        // Tests give a slow one, to see a cast that cannot wait for it.
        SubtitleExtracts::Reader subtitle_reader = {};
    };

    // Throws when the subtitle folder cannot be created or the media server
    // cannot start.
    explicit PlayerCore(Options options, QObject* parent = nullptr);
    // Shuts down if that has not happened yet.
    ~PlayerCore() override;

    PlayerCore(const PlayerCore&) = delete;
    PlayerCore& operator=(const PlayerCore&) = delete;

    // Commands.
    void discover(std::chrono::steady_clock::duration timeout = std::chrono::seconds(8));
    // Replaces the queue: the first movie is the one to cast. One movie
    // whose name marks an episode brings the later episodes of its show in
    // its folder along.
    void open(const QStringList& movies);
    // Adds movies after the last one queued.
    void append(const QStringList& movies);
    // Takes a movie other than the current one out of the queue.
    void remove(int index);
    // Adds the file to the current movie's tracks and shows it.
    void choose_subtitle_file(const QString& file);
    void turn_subtitles_off();
    // One of the current movie's tracks (QueueItem::subtitles), none for
    // Off; while it plays, the TV switches without a new LOAD when it can.
    void choose_subtitle(std::optional<int> index);
    // Positive shows the cues later; while the movie plays, it goes again at
    // the same place with the cues moved.
    void set_subtitle_delay(Seconds delay);
    // One of the current movie's sound tracks (QueueItem::sounds); while it
    // plays, it goes again at the same place with that sound.
    void choose_sound(int index);
    // Casts the current movie to `device`.
    void cast(const CastDevice& device);
    // Direct play: a seek on the TV. Live conversion: the movie that plays
    // is prepared again from `position`. Ignored while a new cast prepares.
    void seek(Seconds position);
    // A seek by `offset` seconds from where the movie is now.
    void jump(Seconds offset);
    void toggle_playback();
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    // Plays a movie that resumed where it was stopped from its beginning.
    void start_over();
    // "Remember where I stopped"; kept across runs.
    void set_remember_positions(bool on);
    // Kept across runs; what plays is redrawn at once, without a new LOAD.
    void set_subtitle_look(SubtitleLook look);
    void set_volume(double level);
    // Reads the TV's status now instead of at the next tick.
    void poll_status();
    // Ends everything, waiting a bounded time; also the destructor's first
    // step. Commands afterwards do nothing.
    void shutdown();

    // True once no work of the core's threads runs any more, within
    // `limit`; its results may still be on their way to this thread.
    bool wait_for_background(std::chrono::milliseconds limit);

    const PlayerState& state() const { return _model.state; }

Q_SIGNALS:
    void state_changed(reelhome::PlayerState state);
    void happened(reelhome::PlayerEvent event);

private:
    friend class PlayerCoreTestAccess;

    void _apply(const CoreInput& input, bool tell = true);
    void _carry_out(const CoreEffect& effect, std::vector<PlayerEvent>& events);
    void _prepare(const effect::Prepare& prepare);
    // Looks for the text stream to use inside `movie`, on a look thread.
    void _look_inside(const QString& movie, StopToken stop);
    std::vector<QueueItem> _items(const QStringList& movies) const;
    // Cancels the preparation in flight and returns the token for the next.
    StopToken _replace_preparation();

    CastingServices _services;
    // What the last preparation found, for tests and benchmarks.
    std::optional<MediaInfo> _media_info;
    PreparationTimings _timings;
    std::unique_ptr<OwnedTempDirectory> _subtitle_folder;
    std::unique_ptr<ResumeStore> _positions;
    std::unique_ptr<WorkerPool> _cast_threads;
    std::unique_ptr<WorkerPool> _look_threads;
    std::shared_ptr<CoreRelay> _relay;
    QTimer* _timer = nullptr;

    CoreModel _model;
    StopSource _preparation_stop;
    StopSource _subtitle_look_stop;
    // The read of the subtitles inside the movie being cast outlives each
    // preparation, so that a jump before it is done still gets it; another
    // movie, Stop and the close end it.
    StopSource _subtitle_read_stop;
    QString _subtitle_read_movie;
    std::chrono::steady_clock::time_point _last_report;
    bool _closed = false;
};

}  // namespace reelhome
