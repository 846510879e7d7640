#pragma once

#include "player/player_core.h"

#include <QTimer>

namespace reelhome {

// The one way tests and benchmarks reach inside the core: the parts it
// drives, what the last preparation found, and a cast of a request made by
// hand. Front-ends read the state and the events only; the program itself
// never uses this.
class PlayerCoreTestAccess {
public:
    explicit PlayerCoreTestAccess(PlayerCore& core) : _core(core) {}

    // The request that plays, else the one on its way.
    std::optional<CastRequest> request() const
    {
        return _core._model.pending ? _core._model.pending : _core._model.playing;
    }
    std::optional<MediaInfo> media_info() const { return _core._media_info; }
    // The movie time at which the stream that plays begins: a restart's
    // start, or the keyframe before it when the picture is copied.
    Seconds stream_start() const { return _core._model.offset; }
    PreparationTimings last_timings() const { return _core._timings; }
    QString subtitle_root() const { return _core._services.subtitle_root; }
    const QTimer& poll_timer() const { return *_core._timer; }
    const std::shared_ptr<CastService>& cast_service() const { return _core._services.cast; }
    const std::shared_ptr<LocalMediaServer>& media_server() const { return _core._services.server; }
    const std::shared_ptr<HLSTranscoder>& transcoder() const { return _core._services.transcoder; }
    const std::shared_ptr<SubtitleExtracts>& subtitle_extracts() const { return _core._services.subtitle_extracts; }

    std::optional<QString> movie_path() const
    {
        const QueueItem* item = _core.state().current_item();
        return item ? std::optional<QString>(item->movie) : std::nullopt;
    }
    // The subtitle file the cast would send: chosen, or found beside the movie.
    std::optional<QString> subtitle_path() const
    {
        const QueueItem* item = _core.state().current_item();
        return item && item->shown() ? item->shown()->file : std::nullopt;
    }
    // Every movie queued, the one chosen first.
    QStringList queue() const
    {
        QStringList movies;
        for (const QueueItem& item : _core.state().queue)
            movies << item.movie;
        return movies;
    }
    // The stream inside the movie the cast would send, when no file is.
    std::optional<SubtitleStream> movie_subtitle() const
    {
        const QueueItem* item = _core.state().current_item();
        return item && item->shown() ? item->shown()->stream : std::nullopt;
    }

    // As a discovery that found `devices`.
    void set_devices(const QList<CastDevice>& devices) const
    {
        _core._model.state.discovering = true;
        _core._apply(input::DevicesFound{devices});
    }

    // As a look at `movie` that found these tracks.
    void tracks_found(const QString& movie, const FoundTracks& tracks, const std::vector<AudioStream>& sounds) const
    {
        _core._apply(input::TracksFound{movie, tracks, sounds});
    }

    // Queues the request's movie alone with its subtitles and casts it from
    // the request's start.
    void cast(const CastRequest& request) const
    {
        QueueItem item;
        item.movie = request.movie;
        item.subtitles = request.subtitles;
        item.shown_subtitle = request.shown_subtitle;
        item.subtitles_chosen = !request.find_subtitles;
        item.subtitle_delay = request.subtitle_delay;
        item.sound = request.sound;
        if (request.start_at > Seconds(0))
            item.resume_at = request.start_at;
        _core._apply(input::SetQueue{{item}});
        _core._apply(input::Cast{request.device});
    }

private:
    PlayerCore& _core;
};

inline PlayerCoreTestAccess test_access(PlayerCore& core)
{
    return PlayerCoreTestAccess(core);
}

}  // namespace reelhome
