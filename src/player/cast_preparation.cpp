#include "player/cast_preparation.h"

#include "base/operation_cancelled.h"
#include "cast/cast_service.h"
#include "cast/local_ip.h"
#include "cast/media_refused.h"
#include "media/embedded_subtitles.h"
#include "media/hls_layout.h"
#include "media/probe_cache.h"
#include "media/subtitle_extracts.h"
#include "media/subtitles.h"
#include "media/tv_kind.h"
#include "player/conversion_on_first_request.h"
#include "player/movie_file_check.h"
#include "player/subtitle_option.h"
#include "player/subtitle_token.h"
#include "player/tv_kind_memory.h"
#include "server/local_media_server.h"
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace reelhome {

namespace {

using Clock = std::chrono::steady_clock;

// How long a conversion may take to its first segment.
constexpr std::chrono::seconds conversion_start_limit{35};

Seconds seconds_since(Clock::time_point since)
{
    return Clock::now() - since;
}

// On a thread of its own that nobody joins: a preparation that is cancelled
// leaves it to finish (a probe has its own time limit) instead of waiting.
template <typename Result>
std::future<Result> run_detached(std::function<Result()> work)
{
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

template <typename Result>
Result await(std::future<Result>& result, const StopToken& stop)
{
    using namespace std::chrono_literals;
    while (result.wait_for(20ms) != std::future_status::ready)
        throw_if_stopped(stop);
    return result.get();
}

// Starts the reads of the streams inside the movie that are not read yet,
// without waiting for them.
void begin_inner_subtitles(const CastingServices& services, const CastRequest& request, const StopToken& read_stop)
{
    if (!services.subtitle_extracts)
        return;
    // Together, so that one pass over the movie reads them all.
    std::vector<int> streams;
    for (const SubtitleOption& option : request.subtitles) {
        if (option.stream && !option.file)
            streams.push_back(option.stream->index);
    }
    if (!streams.empty())
        services.subtitle_extracts->begin(request.movie, streams, read_stop);
}

// One track written as WebVTT at `vtt`: a file converted, or a stream
// inside the movie as far as it was read, waiting `patience` for it. The
// cues move back by `offset`, so they match a conversion that starts there
// (a delay moves them later). False when there is nothing to send yet.
bool write_track(const CastingServices& services, const QString& movie, const SubtitleOption& option,
                 const QString& vtt, Seconds offset, std::chrono::milliseconds patience, const StopToken& stop,
                 const StopToken& read_stop)
{
    if (option.file) {
        subtitle_to_vtt(*option.file, vtt, offset);
        return true;
    }
    if (!option.stream || !services.subtitle_extracts)
        return false;
    const std::optional<QString> extract =
        services.subtitle_extracts->get(movie, option.stream->index, read_stop, stop, patience);
    throw_if_stopped(stop);
    if (!extract)
        return false;
    subtitle_to_vtt(*extract, vtt, offset);
    return true;
}

}  // namespace

std::optional<CastStep> step_after_refusal(CastMode mode, const ConversionPlan& plan)
{
    if (mode == CastMode::direct)
        return CastStep::convert_sound;
    if (plan.copy_video)
        return CastStep::encode_picture;
    return std::nullopt;
}

PreparedCast prepare_cast(const CastingServices& services, const CastRequest& request, StopToken stop,
                          const std::function<void()>& connected, const std::function<void()>& replacing,
                          StopToken subtitle_read_stop)
{
    throw_if_stopped(stop);
    // Before the TV hears of it: a movie the server cannot send would only
    // fail on the TV, where nobody sees why.
    check_movie_file(request.movie);
    PreparedCast prepared;
    PreparationTimings& timings = prepared.timings;
    const CastDevice& device = request.device;
    const Seconds start_at = std::max(Seconds(0), request.start_at);

    // Connecting, probing and listing ffmpeg's encoders wait on different
    // things (the TV, two child processes), so they overlap; probe and
    // listing are remembered, which makes them free on a restart. Their
    // failures still surface in the order of the steps: connect, address,
    // probe.
    auto began = Clock::now();
    std::future<MediaInfo> probing =
        run_detached<MediaInfo>([probes = services.probes, movie = request.movie] { return probes->probe(movie); });
    run_detached<void>([] { HLSTranscoder::warm_encoder_listing(); });
    begin_inner_subtitles(services, request, subtitle_read_stop);
    std::future<CastRequest> subtitles_found;
    if (request.find_subtitles) {
        subtitles_found = run_detached<CastRequest>([request, services, subtitle_read_stop] {
            CastRequest found = request;
            const TrackChoice merged = merge_found_tracks({request.subtitles, request.shown_subtitle}, false,
                                                          find_tracks(request.movie, QLocale::system()));
            found.subtitles = merged.subtitles;
            found.shown_subtitle = merged.shown;
            begin_inner_subtitles(services, found, subtitle_read_stop);
            return found;
        });
    }
    // The TV, and only the TV, may fetch from the server: the address its
    // connection reached is the one it fetches from.
    const QString tv_address = services.cast->connect(device, stop);
    services.server->allow_peer(tv_address);
    if (connected)
        connected();
    // A TV cast to before is no longer used once this one answers; letting
    // it go may wait for a TV that has gone silent, so not here.
    std::thread([cast = services.cast, device] { cast->release_all_but(device); }).detach();
    const QString local_ip = local_ip_for(device.host);
    prepared.info = await(probing, stop);
    timings.connect_and_probe = seconds_since(began);
    const QLocale locale = QLocale::system();
    // What the TV decodes: kept under its id once it has fetched from us,
    // or told by a model name alone. Not what was last heard from its
    // address, which another TV may have had before. A plain "Chromecast"
    // not heard yet may be a Google TV or a 3rd generation; when those
    // would get the movie differently, the TV's first request chooses its
    // conversion (from the beginning only, see ConversionOnFirstRequest; a
    // later start gets what every TV decodes).
    const TvKind kind = known_tv_kind(device, std::nullopt);
    const DecoderProfile tv = decoder_profile(kind);
    std::vector<DecoderProfile> possible;
    for (const TvKind each : kinds_of_model(device.model))
        possible.push_back(decoder_profile(each));
    const bool chosen_by_tv = request.step == CastStep::as_decided && kind == TvKind::unknown &&
                              start_at == Seconds(0) && !decided_alike(prepared.info, locale, request.sound, possible);
    const bool live = chosen_by_tv || request.step != CastStep::as_decided ||
                      !plays_as_it_is(prepared.info, locale, request.sound, tv);
    prepared.mode = live ? CastMode::live : CastMode::direct;
    if (live) {
        prepared.plan = plan_conversion(prepared.info, locale, request.step, request.sound, tv);
        prepared.stream_start = start_at;
    }
    // A copied picture can only begin on a keyframe, and the sound begins
    // there with it: the stream then starts before the asked time, and
    // positions and subtitles must know by how much. ffmpeg seeks there by
    // itself; where its copy began, the transcoder finds out.
    const bool from_keyframe = live && prepared.plan.copy_video && start_at > Seconds(0);
    throw_if_stopped(stop);

    // The old ffmpeg ends on a thread of its own; nothing here needs it
    // gone, as the next conversion writes to a folder of its own.
    auto step = Clock::now();
    if (replacing)
        replacing();
    services.transcoder->stop_without_waiting();
    timings.stop = seconds_since(step);

    ServedContent& content = services.server->content();
    content.set_media_file(request.movie);
    content.set_hls_directory(std::nullopt);
    std::shared_ptr<ConversionOnFirstRequest> choice;
    // What the TV's first request chose, once it has.
    auto take_choice = [&] {
        if (const std::optional<ConversionOnFirstRequest::Chosen> chosen = choice ? choice->chosen() : std::nullopt) {
            prepared.plan = chosen->plan;
            timings.start = chosen->start_time;
        }
    };
    try {
        QString media_url;
        QString content_type;
        if (chosen_by_tv) {
            choice =
                std::make_shared<ConversionOnFirstRequest>(services.transcoder, request.movie, prepared.info, locale,
                                                           request.sound, device, conversion_start_limit, stop);
            content.set_hls_choice([choice](const QString& user_agent) -> std::optional<QString> {
                return choice->start_for(user_agent);
            });
            media_url = services.server->url(local_ip, hls_route + QLatin1Char('/') + hls_playlist_name);
            content_type = QStringLiteral("application/vnd.apple.mpegurl");
        } else if (live) {
            throw_if_stopped(stop);
            step = Clock::now();
            services.transcoder->start(request.movie, start_at, conversion_start_limit, stop, prepared.plan);
            if (from_keyframe) {
                if (const std::optional<Seconds> found = services.transcoder->stream_start()) {
                    prepared.stream_start = *found;
                } else {
                    // Where the copy began is unknown; an encoded picture
                    // begins exactly where asked.
                    prepared.plan.copy_video = false;
                    services.transcoder->start(request.movie, start_at, conversion_start_limit, stop, prepared.plan);
                }
            }
            content.set_hls_directory(services.transcoder->output_directory());
            timings.start = seconds_since(step);
            media_url = services.server->url(local_ip, hls_route + QLatin1Char('/') + hls_playlist_name);
            content_type = QStringLiteral("application/vnd.apple.mpegurl");
        } else {
            media_url = services.server->url(local_ip, QStringLiteral("media"));
            content_type = prepared.info.content_type();
        }

        step = Clock::now();
        const CastRequest subtitled = subtitles_found.valid() ? await(subtitles_found, stop) : request;
        prepared.subtitles = subtitled.subtitles;
        prepared.subtitle_ids.assign(subtitled.subtitles.size(), std::nullopt);
        std::vector<SubtitleTrack> tracks;
        const Seconds cue_offset = prepared.stream_start - subtitled.subtitle_delay;
        for (std::size_t i = 0; i < subtitled.subtitles.size(); ++i) {
            const SubtitleOption& option = subtitled.subtitles[i];
            const bool shown = subtitled.shown_subtitle == static_cast<int>(i);
            QString token = new_subtitle_token();
            // Ids come from the tokens; two alike in one LOAD would be one track.
            while (std::find(prepared.subtitle_ids.begin(), prepared.subtitle_ids.end(),
                             std::optional<int>(subtitle_track_id(token))) != prepared.subtitle_ids.end())
                token = new_subtitle_token();
            const QString vtt = QDir(services.subtitle_root).filePath(token + QStringLiteral(".vtt"));
            try {
                // Only the track shown is worth the LOAD's short wait; the
                // others join at the next LOAD once read.
                const std::chrono::milliseconds patience =
                    shown ? inner_subtitle_patience : std::chrono::milliseconds(0);
                if (!write_track(services, subtitled.movie, option, vtt, cue_offset, patience, stop,
                                 subtitle_read_stop))
                    continue;
            } catch (const OperationCancelled&) {
                throw;
            } catch (...) {
                // A file the person chose to see must say why it cannot be;
                // one merely lying beside the movie is left out.
                if (shown)
                    throw;
                continue;
            }
            content.add_subtitle_file(token, vtt);
            SubtitleTrack track;
            track.url = services.server->url(local_ip, QStringLiteral("subtitles/") + token);
            track.id = subtitle_track_id(token);
            track.language = option.language(subtitled.movie);
            track.name = option.name();
            prepared.subtitle_ids[i] = track.id;
            if (shown)
                prepared.shown_subtitle = static_cast<int>(i);
            tracks.push_back(track);
        }
        timings.subtitles = seconds_since(step);

        step = Clock::now();
        // A converted stream already begins at the start asked; a file the
        // TV plays as it is starts there on the TV's side.
        MediaLoad load;
        load.url = media_url;
        load.content_type = content_type;
        load.title = QFileInfo(request.movie).fileName();
        load.subtitles = tracks;
        if (prepared.shown_subtitle)
            load.shown_subtitle = prepared.subtitle_ids[static_cast<std::size_t>(*prepared.shown_subtitle)];
        load.subtitle_look = request.subtitle_look;
        load.start_at = live ? Seconds(0) : start_at;
        load.fmp4_segments = chosen_by_tv || (live && prepared.plan.segments == SegmentFormat::fmp4);
        services.cast->play_media(device, load, stop);
        timings.load = seconds_since(step);
        take_choice();
        // The TV has fetched for this LOAD by now, naming its kind, which is
        // kept for the next cast.
        known_tv_kind(device, content.user_agent_of(tv_address));
    } catch (const OperationCancelled&) {
        // Whoever cancelled ends the conversion: the next request, Stop or
        // the close.
        throw;
    } catch (...) {
        // Nothing plays, so nothing may go on converting for it.
        if (live) {
            try {
                services.transcoder->stop();
            } catch (...) {
            }
        }
        take_choice();
        // The TV found nothing to play because its conversion did not start:
        // that failure is the one to tell.
        if (choice && choice->failure())
            std::rethrow_exception(choice->failure());
        try {
            throw;
        } catch (const MediaRefused& refused) {
            throw CastRefused(refused.what(), step_after_refusal(prepared.mode, prepared.plan));
        }
    }
    return prepared;
}

}  // namespace reelhome
