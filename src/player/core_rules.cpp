#include "player/core_rules.h"

#include "player/device_ending.h"
#include "player/resume_store.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace reelhome {

QString QueueItem::title() const
{
    return QFileInfo(movie).fileName();
}

const SubtitleOption* QueueItem::shown() const
{
    if (!shown_subtitle || *shown_subtitle < 0 || *shown_subtitle >= static_cast<int>(subtitles.size()))
        return nullptr;
    return &subtitles[static_cast<std::size_t>(*shown_subtitle)];
}

const QueueItem* PlayerState::current_item() const
{
    if (current < 0 || current >= static_cast<int>(queue.size()))
        return nullptr;
    return &queue[static_cast<std::size_t>(current)];
}

Seconds clamp_seek_target(Seconds target, Seconds duration, CastMode mode)
{
    target = std::max(Seconds(0), target);
    if (duration <= Seconds(0))
        return target;
    // A conversion needs a few seconds of film to make its first segment; a
    // TV seeking in a file needs only to land before the end.
    const Seconds margin = mode == CastMode::live ? Seconds(10) : Seconds(1);
    return std::min(target, std::max(Seconds(0), duration - margin));
}

namespace {

using Kind = PlayerEvent::Kind;

// The seconds within which a reported position counts as the one a seek
// asked for, and how far off the expected one it counts as moved elsewhere.
constexpr Seconds landing_tolerance{2};
constexpr Seconds jump_tolerance{3};
constexpr int reports_for_a_seek = 4;
// A stream the TV gives up on before it played this long is one it cannot
// decode; the same movie converted may play.
constexpr Seconds early_refusal{5};
// The next movie is probed this long before the end of the one that plays.
constexpr Seconds warm_up_lead{30};

class Rules {
public:
    explicit Rules(CoreModel model) : m(std::move(model)), s(m.state) {}

    CoreReaction take() { return {std::move(m), std::move(effects)}; }

    void operator()(const input::Discover& in)
    {
        s.discovering = true;
        s.discovery_failure.clear();
        effects.push_back(effect::Discover{in.timeout});
    }
    void operator()(const input::SetQueue& in)
    {
        s.queue = in.items;
        s.current = s.queue.empty() ? -1 : 0;
        look_for_subtitles_of_current();
    }
    void operator()(const input::AppendQueue& in)
    {
        const bool was_empty = s.queue.empty();
        s.queue.insert(s.queue.end(), in.items.begin(), in.items.end());
        if (was_empty && !s.queue.empty()) {
            s.current = 0;
            look_for_subtitles_of_current();
        }
    }
    void operator()(const input::RemoveItem& in)
    {
        // The movie chosen or playing stays; only the ones around it go.
        if (in.index < 0 || in.index >= static_cast<int>(s.queue.size()) || in.index == s.current)
            return;
        s.queue.erase(s.queue.begin() + in.index);
        if (in.index < s.current)
            --s.current;
    }
    void operator()(const input::ChooseSubtitleFile& in)
    {
        QueueItem* item = current();
        if (!item)
            return;
        const SubtitleOption file = SubtitleOption::of_file(in.file);
        auto known = std::find(item->subtitles.begin(), item->subtitles.end(), file);
        if (known == item->subtitles.end())
            known = item->subtitles.insert(item->subtitles.end(), file);
        choose_subtitle(static_cast<int>(known - item->subtitles.begin()));
    }
    void operator()(const input::ChooseSubtitle& in)
    {
        const QueueItem* item = current();
        if (!item || (in.index && (*in.index < 0 || *in.index >= static_cast<int>(item->subtitles.size()))))
            return;
        choose_subtitle(in.index);
    }
    void operator()(const input::SetSubtitleDelay& in)
    {
        QueueItem* item = current();
        if (!item || item->subtitle_delay == in.delay)
            return;
        item->subtitle_delay = in.delay;
        // The TV has no timing offset: the shifted cues are another track,
        // which only a new LOAD can bring.
        if (item->shown())
            reload_current();
    }
    void operator()(const input::ChooseSound& in)
    {
        QueueItem* item = current();
        if (!item || in.index < 0 || in.index >= static_cast<int>(item->sounds.size()) || item->sound == in.index)
            return;
        item->sound = in.index;
        // The TV switches no sound of its own: the movie goes again with it.
        reload_current();
    }
    void operator()(const input::Cast& in)
    {
        if (!current())
            return;
        remember_what_plays();
        begin_cast(in.device, false);
    }
    void operator()(const input::Seek& in) { seek(in.target); }
    void operator()(const input::Jump& in)
    {
        if (!controllable())
            return;
        seek(jump_base(in.now) + in.offset);
    }
    void operator()(const input::Play&) { play_or_pause(true); }
    void operator()(const input::Pause&) { play_or_pause(false); }
    void operator()(const input::TogglePlayback&)
    {
        const bool playing_now = s.phase == PlayerPhase::preparing
                                     ? m.wish_playing.value_or(m.phase_before != PlayerPhase::paused)
                                     : s.phase == PlayerPhase::playing;
        play_or_pause(!playing_now);
    }
    void operator()(const input::Stop&)
    {
        // Nothing was ever cast: nothing to stop.
        if (!m.playing && !m.pending)
            return;
        remember_what_plays();
        const bool ours_on_tv = m.watching || m.pending;
        effects.push_back(effect::CancelPreparation{});
        // Withdraws a load still on its way, on the TV that plays and on the
        // one a preparation may be reaching; a TV whose movie ended shows
        // somebody else's now, or nothing, and is left alone.
        if (ours_on_tv && m.device)
            effects.push_back(effect::DeviceCommand{*m.device, media_command::Stop{}});
        if (m.pending && (!m.device || m.pending->device.uuid != m.device->uuid))
            effects.push_back(effect::DeviceCommand{m.pending->device, media_command::Stop{}});
        end_pending();
        m.watching = false;
        m.seek_target.reset();
        s.phase = PlayerPhase::stopped;
        s.restart_at.reset();
        s.controls_held = false;
        s.stepping_down = false;
        effects.push_back(effect::StopConversion{});
    }
    void operator()(const input::Next&) { move_in_queue(+1); }
    void operator()(const input::Previous&) { move_in_queue(-1); }
    void operator()(const input::StartOver&)
    {
        if (!s.resumed_from || !m.playing)
            return;
        s.resumed_from.reset();
        forget(m.playing->movie);
        seek(Seconds(0));
    }
    void operator()(const input::SetRememberPositions& in) { s.remember_positions = in.on; }
    void operator()(const input::SetSubtitleLook& in)
    {
        if (s.subtitle_look == in.look)
            return;
        s.subtitle_look = in.look;
        // What plays keeps its stream: the TV redraws the cues, and a
        // restart later carries the new look in its LOAD.
        if (m.playing)
            m.playing->subtitle_look = in.look;
        if (m.pending)
            m.pending->subtitle_look = in.look;
        if (m.watching && m.playing && m.device && s.phase != PlayerPhase::preparing)
            effects.push_back(effect::DeviceCommand{*m.device, media_command::SetSubtitleLook{in.look}});
    }
    void operator()(const input::Close&)
    {
        remember_what_plays();
        m.closed = true;
    }
    void operator()(const input::DevicesFound& in)
    {
        s.devices = in.devices;
        ++s.discoveries;
        s.discovering = false;
        s.discovery_failure.clear();
    }
    void operator()(const input::DiscoveryFailed& in)
    {
        s.devices.clear();
        ++s.discoveries;
        s.discovering = false;
        s.discovery_failure = in.message;
    }
    void operator()(const input::TracksFound& in)
    {
        for (QueueItem& item : s.queue) {
            if (item.movie != in.movie || item.looked_inside)
                continue;
            item.looked_inside = true;
            item.sounds = in.sounds;
            item.picture_subtitles = in.tracks.pictures;
            const TrackChoice merged =
                merge_found_tracks({item.subtitles, item.shown_subtitle}, item.subtitles_chosen, in.tracks);
            item.subtitles = merged.subtitles;
            item.shown_subtitle = merged.shown;
        }
    }
    void operator()(const input::Connected& in)
    {
        if (in.generation != m.generation || !m.pending)
            return;
        m.pending_connected = true;
        // From here on the poll follows this TV: the others were let go.
        if (!m.device || m.device->uuid != m.pending->device.uuid) {
            m.device = m.pending->device;
            m.watching = false;
        }
    }
    void operator()(const input::Replacing& in)
    {
        if (in.generation != m.generation || !m.pending)
            return;
        m.pending_replaced = true;
        m.watching = false;
    }
    void operator()(const input::Prepared& in)
    {
        if (in.generation != m.generation || !m.pending)
            return;
        const bool restart = s.restart_at.has_value();
        const PreparedCast& prepared = in.prepared;
        m.playing = m.pending;
        m.device = m.pending->device;
        m.pending.reset();
        m.movie_duration = prepared.info.duration;
        m.offset = prepared.stream_start;
        m.loaded_subtitles.clear();
        for (std::size_t i = 0; i < prepared.subtitles.size() && i < prepared.subtitle_ids.size(); ++i)
            if (prepared.subtitle_ids[i])
                m.loaded_subtitles.emplace_back(prepared.subtitles[i], *prepared.subtitle_ids[i]);
        m.playing->subtitles = prepared.subtitles;
        m.playing->shown_subtitle = prepared.shown_subtitle;
        m.playing->find_subtitles = false;
        m.played = Seconds(0);
        m.step_if_unplayable = step_after_refusal(prepared.mode, prepared.plan);
        m.watching = true;
        m.seek_target.reset();
        m.conversion_died = false;
        m.next_warmed = false;
        s.phase = PlayerPhase::playing;
        if (m.wish_playing == false) {
            effects.push_back(effect::DeviceCommand{*m.device, media_command::Pause{}});
            s.phase = PlayerPhase::paused;
        }
        m.wish_playing.reset();
        s.restart_at.reset();
        s.controls_held = false;
        s.mode = prepared.mode;
        s.device_name = m.playing->device.name;
        // A converted stream begins where its first segment does, which
        // for a copied picture is the keyframe before the start asked.
        s.position =
            prepared.mode == CastMode::live ? prepared.stream_start : std::max(Seconds(0), m.playing->start_at);
        if (prepared.info.duration && *prepared.info.duration != Seconds(0))
            s.duration = *prepared.info.duration;
        adopt_found_tracks(prepared);
        // What the person chose meanwhile, as far as this LOAD allows: a
        // track it left out waits for the next one, or a restart would
        // follow a restart while a stream inside the movie is being read.
        show_chosen_subtitle(false);
        if (restart)
            tell(Kind::restart_landed, s.current, prepared.stream_start);
    }
    void operator()(const input::Failed& in)
    {
        if (in.generation != m.generation || !m.pending)
            return;
        // Each step is taken once: the ladder only goes down.
        if (in.next && *in.next > m.pending->step) {
            CastRequest again = *m.pending;
            again.step = *in.next;
            prepare(std::move(again), s.restart_at.has_value(), true);
            return;
        }
        if (in.unreadable && m.pending_from_queue) {
            skip_unreadable(in.reason);
            return;
        }
        tell(Kind::cast_failed, s.current, Seconds(0), std::nullopt, in.message);
        const bool untouched = pending_left_what_plays();
        end_pending();
        if (untouched) {
            go_back_to_what_plays();
            s.failure = in.message;
            return;
        }
        m.watching = false;
        m.playing.reset();
        s.phase = PlayerPhase::failed;
        s.failure = in.message;
        s.restart_at.reset();
        s.controls_held = false;
        s.stepping_down = false;
        // Whatever the failed cast replaced has nothing left to feed.
        effects.push_back(effect::StopConversion{});
    }
    void operator()(const input::Status& in)
    {
        const CastStatus& status = in.status;
        if (status.empty())
            return;
        const Seconds before = s.position;
        const bool was_playing = s.phase == PlayerPhase::playing;
        s.device_reported = true;
        s.volume = status.volume;
        // While a cast or a restart is on its way, the TV still tells of the
        // stream before it.
        if (s.phase == PlayerPhase::preparing)
            return;
        const bool ours = m.watching && m.playing;
        if (ours && s.mode == CastMode::live)
            effects.push_back(effect::Playhead{status.position});
        s.position = status.position + m.offset;
        s.duration = m.movie_duration && *m.movie_duration != Seconds(0) ? *m.movie_duration : status.duration;
        if (ours && status.playback == Playback::playing)
            m.played = std::max(m.played, status.position);
        // A TV that ended the movie reports where its player rests, which
        // is no move anybody made.
        if (const std::optional<CastEnding> ending = ours ? device_ending(status) : std::nullopt) {
            end_of_movie(*ending);
            return;
        }
        notice_seek(before, was_playing, in.elapsed);
        if (ours)
            warm_up_next();
        // The TV's own word on pause and play, for the movie that is ours.
        if (ours && (s.phase == PlayerPhase::playing || s.phase == PlayerPhase::paused)) {
            if (status.playback == Playback::playing)
                s.phase = PlayerPhase::playing;
            else if (status.playback == Playback::paused)
                s.phase = PlayerPhase::paused;
        }
    }
    void operator()(const input::ConversionInterrupted& in)
    {
        s.notice = QStringLiteral("Live conversion stopped: the disk is almost full");
        tell(Kind::conversion_interrupted, s.current, s.position, std::nullopt, in.message);
    }
    void operator()(const input::ConversionDied& in)
    {
        if (!m.watching || s.mode != CastMode::live)
            return;
        m.conversion_died = true;
        s.notice = in.message;
        tell(Kind::conversion_interrupted, s.current, s.position, std::nullopt, in.message);
    }

    void operator()(const input::InnerSubtitlesUnreadable& in)
    {
        // Only the movie on its way or playing is anybody's concern now.
        const std::optional<CastRequest>& cast = m.pending ? m.pending : m.playing;
        if (!cast || cast->movie != in.movie)
            return;
        s.notice = QStringLiteral("Could not read the subtitles inside \u201c%1\u201d; it plays without them.")
                       .arg(QFileInfo(in.movie).fileName());
    }

private:
    QueueItem* current()
    {
        if (s.current < 0 || s.current >= static_cast<int>(s.queue.size()))
            return nullptr;
        return &s.queue[static_cast<std::size_t>(s.current)];
    }

    void tell(PlayerEvent::Kind kind, int item, Seconds position = Seconds(0),
              std::optional<CastEnding> ending = std::nullopt, QString message = QString())
    {
        effects.push_back(effect::Tell{PlayerEvent{kind, item, position, ending, std::move(message)}});
    }

    void look_for_subtitles_of_current()
    {
        const QueueItem* item = current();
        if (item && needs_look_inside(*item))
            effects.push_back(effect::LookForSubtitles{item->movie});
    }

    static bool needs_look_inside(const QueueItem& item) { return !item.subtitles_chosen && !item.looked_inside; }

    // The current item is the movie that plays, or is on its way to the TV.
    bool current_is_cast() const
    {
        const QueueItem* item = s.current_item();
        const std::optional<CastRequest>& cast = m.pending ? m.pending : m.playing;
        return item && cast && cast->movie == item->movie &&
               (s.phase == PlayerPhase::playing || s.phase == PlayerPhase::paused || s.phase == PlayerPhase::preparing);
    }

    void choose_subtitle(std::optional<int> index)
    {
        QueueItem& item = *current();
        item.shown_subtitle = index;
        item.subtitles_chosen = true;
        if (current_is_cast() && s.phase != PlayerPhase::preparing)
            show_chosen_subtitle(true);
        // A cast on its way shows the choice once it lands.
    }

    // Makes the TV show the current item's chosen track: by its id when the
    // LOAD listed it with the cues as they are now, else by a new LOAD at
    // the same place when `may_reload`.
    void show_chosen_subtitle(bool may_reload)
    {
        const QueueItem* item = s.current_item();
        if (!item || !m.playing || !m.device || !m.watching || m.playing->movie != item->movie)
            return;
        const SubtitleOption* wanted = item->shown();
        const std::optional<int> showing = m.playing->shown_subtitle;
        const SubtitleOption* shown =
            showing && *showing >= 0 && *showing < static_cast<int>(m.playing->subtitles.size())
                ? &m.playing->subtitles[static_cast<std::size_t>(*showing)]
                : nullptr;
        if (wanted == shown || (wanted && shown && *wanted == *shown))
            return;
        if (!wanted) {
            effects.push_back(effect::DeviceCommand{*m.device, media_command::HideSubtitles{}});
            m.playing->shown_subtitle.reset();
            return;
        }
        const bool cues_as_loaded = item->subtitle_delay == m.playing->subtitle_delay;
        for (const auto& [option, id] : m.loaded_subtitles) {
            if (cues_as_loaded && option == *wanted) {
                effects.push_back(effect::DeviceCommand{*m.device, media_command::ShowSubtitle{id}});
                m.playing->subtitles = item->subtitles;
                m.playing->shown_subtitle = item->shown_subtitle;
                return;
            }
        }
        if (may_reload)
            reload_current();
    }

    // The current movie, cast or on its way, goes to the TV again at the
    // place it has reached, with the item's tracks as they are now.
    void reload_current()
    {
        if (!current_is_cast() || (!controllable() && !m.pending))
            return;
        const QueueItem& item = *s.current_item();
        CastRequest again = m.pending ? *m.pending : *m.playing;
        again.subtitles = item.subtitles;
        again.shown_subtitle = item.shown_subtitle;
        again.find_subtitles = needs_look_inside(item);
        again.subtitle_delay = item.subtitle_delay;
        again.sound = item.sound;
        if (m.pending && !s.restart_at) {
            // A new cast on its way starts over with the new tracks.
            prepare(std::move(again), false, s.stepping_down);
            return;
        }
        again.start_at = place_now();
        prepare(std::move(again), true, false);
    }

    // Where the person is in the movie that plays.
    Seconds place_now() const
    {
        if (s.phase == PlayerPhase::preparing && s.restart_at)
            return *s.restart_at;
        if (m.seek_target)
            return *m.seek_target;
        return s.position;
    }

    // A look the cast made on its way tells the queue what it found.
    void adopt_found_tracks(const PreparedCast& prepared)
    {
        QueueItem* item = current();
        if (!item || item->movie != m.playing->movie || item->looked_inside || item->subtitles_chosen ||
            !item->subtitles.empty())
            return;
        item->subtitles = prepared.subtitles;
        item->shown_subtitle = prepared.shown_subtitle;
    }

    // Play, pause and seek act on a movie of ours that plays or is on its
    // way; after an end, a Stop or a failure the TV holds nothing of ours.
    bool controllable() const
    {
        if (m.closed)
            return false;
        if (s.phase == PlayerPhase::playing || s.phase == PlayerPhase::paused)
            return m.playing && m.device;
        return s.phase == PlayerPhase::preparing && s.restart_at;
    }

    Seconds jump_base(const CastStatus& now) const
    {
        // A restart on its way, or a seek the TV has not shown yet, is where
        // the person already is.
        if (s.phase == PlayerPhase::preparing && s.restart_at)
            return *s.restart_at;
        if (m.seek_target)
            return *m.seek_target;
        // A TV between two streams may report no media at all.
        if (!now.empty() && now.playback && *now.playback != Playback::idle)
            return now.position + m.offset;
        return s.position;
    }

    void seek(Seconds target)
    {
        if (!controllable())
            return;
        const CastMode mode = s.mode.value_or(CastMode::direct);
        target = clamp_seek_target(target, s.duration, mode);
        if (mode == CastMode::live) {
            CastRequest again = *m.playing;
            again.start_at = target;
            prepare(std::move(again), true, false);
            return;
        }
        effects.push_back(effect::DeviceCommand{*m.device, media_command::Seek{target}});
        m.seek_target = target;
        m.seek_reports_left = reports_for_a_seek;
        s.position = target;
    }

    void play_or_pause(bool play)
    {
        if (!controllable())
            return;
        // A restart on its way decides what plays next; the wish goes with
        // it, and the stream before it is left alone.
        if (s.phase == PlayerPhase::preparing) {
            m.wish_playing = play;
            return;
        }
        effects.push_back(
            effect::DeviceCommand{*m.device, play ? MediaCommand(media_command::Play{}) : media_command::Pause{}});
        s.phase = play ? PlayerPhase::playing : PlayerPhase::paused;
    }

    void remember_what_plays()
    {
        if (!m.playing || !(s.phase == PlayerPhase::playing || s.phase == PlayerPhase::paused ||
                            (s.phase == PlayerPhase::preparing && s.restart_at)))
            return;
        remember(m.playing->movie, s.restart_at.value_or(s.position));
    }

    // Kept on disk and in the queue, so a cast of it later in this run
    // starts there too.
    void remember(const QString& movie, Seconds position)
    {
        if (!s.remember_positions || !worth_remembering(position, s.duration))
            return;
        effects.push_back(effect::RememberPosition{movie, position});
        for (QueueItem& item : s.queue)
            if (item.movie == movie)
                item.resume_at = position;
    }

    void forget(const QString& movie)
    {
        effects.push_back(effect::ForgetPosition{movie});
        for (QueueItem& item : s.queue)
            if (item.movie == movie)
                item.resume_at.reset();
    }

    CastRequest request_for_current(const CastDevice& device)
    {
        const QueueItem& item = *current();
        CastRequest request;
        request.movie = item.movie;
        request.device = device;
        request.subtitle_look = s.subtitle_look;
        request.subtitles = item.subtitles;
        request.shown_subtitle = item.shown_subtitle;
        // A movie whose look has not answered yet, or that was never looked
        // at (a queued one), is looked at on its way, unless the person
        // already chose.
        request.find_subtitles = needs_look_inside(item);
        request.subtitle_delay = item.subtitle_delay;
        request.sound = item.sound;
        s.resumed_from.reset();
        if (s.remember_positions && item.resume_at) {
            request.start_at = *item.resume_at;
            s.resumed_from = item.resume_at;
        }
        return request;
    }

    void begin_cast(const CastDevice& device, bool from_queue)
    {
        CastRequest request = request_for_current(device);
        if (!m.pending)
            m.phase_before = s.phase;
        prepare(std::move(request), false, false);
        m.pending_from_queue = from_queue;
        m.pending_direction = 1;
        s.position = m.pending->start_at;
        s.notice = from_queue ? s.notice : QString();
        tell(Kind::cast_started, s.current);
    }

    void prepare(CastRequest request, bool restart, bool stepping_down)
    {
        ++m.generation;
        m.pending = request;
        m.pending_connected = false;
        m.pending_replaced = false;
        m.pending_from_queue = false;
        if (restart) {
            m.phase_before = s.phase == PlayerPhase::preparing ? m.phase_before : s.phase;
        }
        m.seek_target.reset();
        s.phase = PlayerPhase::preparing;
        s.stepping_down = stepping_down;
        s.restart_at = restart ? std::optional<Seconds>(request.start_at) : std::nullopt;
        s.controls_held = restart;
        s.ending.reset();
        s.failure.clear();
        s.device_name = request.device.name;
        effects.push_back(effect::Prepare{std::move(request), m.generation});
    }

    // A movie the queue came to that cannot be read gives way to the one
    // after it, in the direction the queue went; with none there, what
    // still plays goes on, or else the queue has ended.
    void skip_unreadable(const QString& reason)
    {
        const int skipped = s.current;
        const int direction = m.pending_direction;
        s.notice = QStringLiteral("Skipped \u201c%1\u201d: %2").arg(current() ? current()->title() : QString(), reason);
        tell(Kind::skipped, skipped, Seconds(0), std::nullopt, s.notice);
        const int next = skipped + direction;
        if (next >= 0 && next < static_cast<int>(s.queue.size())) {
            s.current = next;
            begin_cast(m.pending->device, true);
            m.pending_direction = direction;
            return;
        }
        const bool untouched = pending_left_what_plays();
        end_pending();
        if (untouched) {
            for (std::size_t i = 0; i < s.queue.size(); ++i)
                if (s.queue[i].movie == m.playing->movie)
                    s.current = static_cast<int>(i);
            go_back_to_what_plays();
            return;
        }
        m.watching = false;
        s.phase = PlayerPhase::ended;
        s.ending = CastEnding::finished;
        s.restart_at.reset();
        s.controls_held = false;
        tell(Kind::cast_ended, skipped, Seconds(0), CastEnding::finished);
        effects.push_back(effect::StopConversion{});
    }

    // What plays on the TV goes on when the cast on its way never touched
    // it: that cast has not reached a TV, or reached the same one and has
    // not yet ended the conversion that feeds it.
    bool pending_left_what_plays() const
    {
        return m.playing && (m.phase_before == PlayerPhase::playing || m.phase_before == PlayerPhase::paused) &&
               !m.pending_replaced && (!m.pending_connected || (m.device && m.device->uuid == m.playing->device.uuid));
    }

    // Once the cast on its way has gone, what played before it is the
    // core's again: followed, fed and controllable.
    void go_back_to_what_plays()
    {
        m.device = m.playing->device;
        m.watching = true;
        s.phase = m.phase_before;
        s.device_name = m.playing->device.name;
        s.restart_at.reset();
        s.controls_held = false;
        s.stepping_down = false;
    }

    void end_pending()
    {
        m.pending.reset();
        m.pending_connected = false;
        m.pending_replaced = false;
        m.pending_from_queue = false;
        m.wish_playing.reset();
    }

    void move_in_queue(int step)
    {
        if (m.closed || (step > 0 ? !s.has_next() : !s.has_previous()))
            return;
        const bool casting =
            (s.phase == PlayerPhase::playing || s.phase == PlayerPhase::paused || s.phase == PlayerPhase::preparing) &&
            (m.pending || m.device);
        const std::optional<CastDevice> device = m.pending ? m.pending->device : m.device;
        remember_what_plays();
        s.current += step;
        if (casting && device) {
            begin_cast(*device, true);
            m.pending_direction = step;
        } else {
            s.resumed_from.reset();
            look_for_subtitles_of_current();
        }
    }

    void notice_seek(Seconds before, bool was_playing, Seconds elapsed)
    {
        if (m.seek_target) {
            if (abs(s.position - *m.seek_target) <= landing_tolerance || --m.seek_reports_left <= 0) {
                m.seek_target.reset();
                tell(Kind::seek_landed, s.current, s.position);
            }
            return;
        }
        // Moved from the TV's own remote or another sender.
        const Seconds expected = before + (was_playing ? elapsed : Seconds(0));
        if (m.watching && (s.phase == PlayerPhase::playing || s.phase == PlayerPhase::paused) &&
            abs(s.position - expected) > jump_tolerance)
            tell(Kind::seek_landed, s.current, s.position);
    }

    void warm_up_next()
    {
        if (m.next_warmed || !s.has_next() || s.duration <= Seconds(0) || s.position < s.duration - warm_up_lead)
            return;
        m.next_warmed = true;
        const QueueItem& next = s.queue[static_cast<std::size_t>(s.current + 1)];
        effects.push_back(effect::WarmUp{next.movie, needs_look_inside(next)});
    }

    void end_of_movie(CastEnding ending)
    {
        if (ending == CastEnding::unplayable && m.played < early_refusal && m.step_if_unplayable &&
            *m.step_if_unplayable > m.playing->step) {
            CastRequest again = *m.playing;
            again.step = *m.step_if_unplayable;
            m.watching = false;
            m.phase_before = s.phase;
            prepare(std::move(again), false, true);
            return;
        }
        m.watching = false;
        if (ending == CastEnding::finished && m.conversion_died)
            ending = CastEnding::conversion_stopped;
        s.phase = PlayerPhase::ended;
        s.ending = ending;
        s.controls_held = false;
        tell(Kind::cast_ended, s.current, s.position, ending);
        const QString movie = m.playing->movie;
        if (ending != CastEnding::finished) {
            remember(movie, s.position);
            effects.push_back(effect::StopConversion{});
            return;
        }
        forget(movie);
        const bool this_one = current() && current()->movie == movie;
        if (this_one && s.has_next()) {
            ++s.current;
            begin_cast(*m.device, true);
        } else {
            effects.push_back(effect::StopConversion{});
        }
    }

    CoreModel m;
    PlayerState& s;
    std::vector<CoreEffect> effects;
};

}  // namespace

CoreReaction apply_rules(CoreModel model, const CoreInput& input)
{
    if (model.closed)
        return {std::move(model), {}};
    Rules rules(std::move(model));
    std::visit(rules, input);
    return rules.take();
}

}  // namespace reelhome
