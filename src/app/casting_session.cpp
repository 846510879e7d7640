#include "casting_session.h"

#include "cast_service.h"
#include "embedded_subtitles.h"
#include "hls_transcoder.h"
#include "local_ip.h"
#include "local_media_server.h"
#include "movie_file_check.h"
#include "playback_math.h"
#include "probe.h"
#include "subtitles.h"
#include "task_cancelled.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <stdexcept>

namespace reelhome {

namespace {

// The WebVTT file for one cast at `vtt`: the chosen subtitle file
// converted, or else the stream inside the movie extracted. Either way the
// cues move back by `offset`, so they match a conversion that starts there.
void write_cast_subtitles(const std::optional<QString>& file, const std::optional<MovieSubtitleChoice>& inside,
                          const QString& vtt, double offset)
{
    if (file)
        subtitle_to_vtt(*file, vtt, offset);
    else if (inside)
        extract_subtitle_stream(inside->movie, inside->stream_index, vtt, offset);
}

}  // namespace

CastingSession::CastingSession(std::shared_ptr<CastService> cast_service,
                               std::shared_ptr<LocalMediaServer> media_server,
                               std::shared_ptr<HLSTranscoder> transcoder)
    : cast_service(std::move(cast_service)), media_server(std::move(media_server)), transcoder(std::move(transcoder))
{
}

QList<CastDevice> CastingSession::devices() const
{
    std::lock_guard lock(_mutex);
    return _devices;
}

void CastingSession::set_devices(QList<CastDevice> devices)
{
    std::lock_guard lock(_mutex);
    _devices = std::move(devices);
}

std::optional<QString> CastingSession::movie_path() const
{
    std::lock_guard lock(_mutex);
    return _movie_path;
}

void CastingSession::set_movie_path(std::optional<QString> path)
{
    std::lock_guard lock(_mutex);
    _movie_path = std::move(path);
}

std::optional<QString> CastingSession::subtitle_path() const
{
    std::lock_guard lock(_mutex);
    return _subtitle_path;
}

void CastingSession::set_subtitle_path(std::optional<QString> path)
{
    std::lock_guard lock(_mutex);
    _subtitle_path = std::move(path);
}

std::optional<MovieSubtitleChoice> CastingSession::movie_subtitle() const
{
    std::lock_guard lock(_mutex);
    return _movie_subtitle;
}

void CastingSession::set_movie_subtitle(std::optional<MovieSubtitleChoice> choice)
{
    std::lock_guard lock(_mutex);
    _movie_subtitle = std::move(choice);
}

std::optional<MediaInfo> CastingSession::media_info() const
{
    std::lock_guard lock(_mutex);
    return _media_info;
}

bool CastingSession::transcoding() const
{
    std::lock_guard lock(_mutex);
    return _transcoding;
}

double CastingSession::transcode_offset() const
{
    std::lock_guard lock(_mutex);
    return _transcode_offset;
}

void CastingSession::_record_step(double PreparationTimings::*field, Clock::time_point since)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    std::lock_guard lock(_mutex);
    _last_timings.*field = seconds;
}

PreparationTimings CastingSession::last_timings() const
{
    std::lock_guard lock(_mutex);
    return _last_timings;
}

std::uint64_t CastingSession::begin_preparation()
{
    return ++_generation;
}

void CastingSession::_throw_if_stale(std::uint64_t generation) const
{
    if (_closing.load() || _generation.load() != generation)
        throw TaskCancelled();
}

CastStartResult CastingSession::prepare_and_cast(const CastDevice& device, double start_at, std::uint64_t generation)
{
    // The user may pick other files while this runs; one reading keeps
    // every step on the same movie and subtitle file.
    const std::optional<QString> movie = movie_path();
    const std::optional<QString> subtitle = subtitle_path();
    if (!movie)
        throw std::runtime_error("Select a movie file first.");
    // A chosen file wins; a stream found inside an earlier movie is no use.
    std::optional<MovieSubtitleChoice> inside = subtitle ? std::nullopt : movie_subtitle();
    if (inside && inside->movie != *movie)
        inside.reset();

    _throw_if_stale(generation);
    // Before the TV hears of it: a movie the server cannot send would only
    // fail on the TV, where nobody sees why.
    check_movie_file(*movie);
    const auto began = Clock::now();
    // Connecting, probing and listing ffmpeg's encoders wait on different
    // things (the TV, two child processes), so they overlap; probe and
    // listing are remembered, which makes them free on a restart. Their
    // failures still surface in the order of the steps: connect, address,
    // probe.
    auto probing = std::async(std::launch::async, [this, path = *movie] { return _probe_cache.probe(path); });
    auto listing = std::async(std::launch::async, [] { HLSTranscoder::warm_encoder_listing(); });
    cast_service->connect(device);
    const QString local_ip = local_ip_for(device.host);
    const MediaInfo info = probing.get();
    _record_step(&PreparationTimings::connect_and_probe, began);
    {
        // A newer preparation may have probed another movie meanwhile; its
        // result is the one the poll and the slider must go by.
        std::lock_guard lock(_mutex);
        if (_generation.load() == generation)
            _media_info = info;
    }
    const bool live = !info.direct_play_supported();

    std::optional<QString> subtitle_url;
    int track_id = 1;
    QString media_url;
    QString content_type;
    QString mode;
    auto step = Clock::now();
    std::unique_lock steps(_transcoder_steps, std::try_to_lock);
    if (!steps.owns_lock()) {
        // An older preparation is still stopping or starting the conversion
        // it will never get to play; ending that conversion now spares the
        // wait for its first segment. Only the newest request may do this,
        // or a late older one would end the newest one's conversion.
        if (_generation.load() == generation)
            transcoder->stop_without_waiting();
        steps.lock();
    }
    _record_step(&PreparationTimings::superseded, step);
    try {
        // A newer request waiting on the lock will redo all of this; going
        // on would only start a conversion it stops again at once.
        _throw_if_stale(generation);

        // The old ffmpeg ends on a thread of its own; nothing here needs
        // it gone, as the next conversion writes to a folder of its own.
        step = Clock::now();
        transcoder->stop_without_waiting();
        _record_step(&PreparationTimings::stop, step);
        step = Clock::now();
        ServedContent& content = media_server->content();
        content.set_media_file(*movie);
        content.set_hls_directory(std::nullopt);
        {
            std::lock_guard lock(_mutex);
            _transcode_offset = std::max(0.0, start_at);
        }

        if (subtitle || inside) {
            const QString token = new_subtitle_token();
            const QString vtt = QDir(subtitle_root).filePath(token + QStringLiteral(".vtt"));
            write_cast_subtitles(subtitle, inside, vtt, live ? start_at : 0.0);
            content.add_subtitle_file(token, vtt);
            subtitle_url = media_server->url(local_ip, QStringLiteral("subtitles/") + token);
            track_id = subtitle_track_id(token);
        }
        _record_step(&PreparationTimings::subtitles, step);

        {
            std::lock_guard lock(_mutex);
            _transcoding = live;
        }
        if (live) {
            _throw_if_stale(generation);
            step = Clock::now();
            transcoder->start(*movie, start_at);
            content.set_hls_directory(transcoder->output_directory());
            _record_step(&PreparationTimings::start, step);
            media_url = media_server->url(local_ip, QStringLiteral("hls/index.m3u8"));
            content_type = QStringLiteral("application/vnd.apple.mpegurl");
            mode = QStringLiteral("Live conversion");
        } else {
            media_url = media_server->url(local_ip, QStringLiteral("media"));
            content_type = info.content_type();
            mode = QStringLiteral("Direct play");
        }
    } catch (...) {
        // Whatever failed because a newer preparation or the close took the
        // transcoder away is no failure of this cast.
        _throw_if_stale(generation);
        throw;
    }
    steps.unlock();

    _throw_if_stale(generation);
    step = Clock::now();
    cast_service->play_media(media_url, content_type, QFileInfo(*movie).fileName(), subtitle_url, track_id);
    _record_step(&PreparationTimings::load, step);
    // Stopped while the TV was loading: the window already says so.
    _throw_if_stale(generation);
    return CastStartResult{mode, info.duration.value_or(0.0), device.name};
}

}  // namespace reelhome
