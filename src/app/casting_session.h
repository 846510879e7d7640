#pragma once

#include "cast_device.h"
#include "cast_start_result.h"
#include "media_info.h"
#include "movie_subtitle_look.h"
#include "probe_cache.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace reelhome {

class CastService;

// Where the latest preparation spent its time, in seconds; read by the
// benchmarks. A step the preparation did not reach keeps an earlier value.
struct PreparationTimings {
    double connect_and_probe = 0;  // connect, local address, probe (overlapping)
    double superseded = 0;         // waiting for an older preparation to give way
    double stop = 0;               // ending the previous conversion
    double subtitles = 0;
    double start = 0;  // live conversion: ffmpeg to its first segment
    double load = 0;   // the TV's LOAD until playback is active
};
class HLSTranscoder;
class LocalMediaServer;

// Everything a casting preparation shares with the window, kept in one
// object that background tasks hold by shared_ptr: a task that outlives the
// window still finds its services and fields alive, and the closing flag
// tells it to stop before it starts anything new.
class CastingSession {
public:
    CastingSession(std::shared_ptr<CastService> cast_service, std::shared_ptr<LocalMediaServer> media_server,
                   std::shared_ptr<HLSTranscoder> transcoder);

    const std::shared_ptr<CastService> cast_service;
    const std::shared_ptr<LocalMediaServer> media_server;
    const std::shared_ptr<HLSTranscoder> transcoder;

    // Set once during construction, before any task exists.
    QString subtitle_root;

    // Each getter copies under the lock; each setter replaces as a whole.
    QList<CastDevice> devices() const;
    void set_devices(QList<CastDevice> devices);
    std::optional<QString> movie_path() const;
    void set_movie_path(std::optional<QString> path);
    std::optional<QString> subtitle_path() const;
    void set_subtitle_path(std::optional<QString> path);
    // The stream inside the movie to send when no subtitle file is chosen.
    std::optional<MovieSubtitleChoice> movie_subtitle() const;
    void set_movie_subtitle(std::optional<MovieSubtitleChoice> choice);
    std::optional<MediaInfo> media_info() const;
    bool transcoding() const;
    double transcode_offset() const;

    // Every request for a preparation takes a new number; only the newest
    // may go on to start a conversion or load the device.
    std::uint64_t begin_preparation();
    // Stop: a running preparation ends quietly and loads nothing.
    void cancel_preparations() { ++_generation; }
    bool closing() const { return _closing.load(); }
    void mark_closing() { _closing.store(true); }

    // The whole preparation: connect, probe, choose the mode, write the
    // subtitles, point the server at the content, load the device. Throws
    // TaskCancelled when the window closes or a newer request supersedes it.
    CastStartResult prepare_and_cast(const CastDevice& device, double start_at, std::uint64_t generation);

    PreparationTimings last_timings() const;

private:
    using Clock = std::chrono::steady_clock;
    void _record_step(double PreparationTimings::*field, Clock::time_point since);
    void _throw_if_stale(std::uint64_t generation) const;

    mutable std::mutex _mutex;
    QList<CastDevice> _devices;
    std::optional<QString> _movie_path;
    std::optional<QString> _subtitle_path;
    std::optional<MovieSubtitleChoice> _movie_subtitle;
    std::optional<MediaInfo> _media_info;
    bool _transcoding = false;
    double _transcode_offset = 0.0;
    PreparationTimings _last_timings;
    ProbeCache _probe_cache;

    // Held from the transcoder's stop to its start, so two preparations
    // never drive the one transcoder at the same time.
    std::mutex _transcoder_steps;
    std::atomic<std::uint64_t> _generation{0};
    std::atomic<bool> _closing{false};
};

}  // namespace reelhome
