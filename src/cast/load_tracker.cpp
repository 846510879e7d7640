/*
 * Each input fills a fresh TrackerOutput that is handed down through the private helpers, and
 * send() is the one place that adds messages to it. A load moves through the optional fields: it
 * waits in _pending, perhaps behind a _launch_request, becomes _load_request when the LOAD goes
 * out, and leaves its media session in _loaded_session once answered. Receiver statuses drive the
 * first half through advance_load(), media statuses the second through handle_media(). Call
 * connected() first, and closing() before closed(), because nothing is sent after closed().
 */
#include "cast/load_tracker.h"

#include "cast/cast_messages.h"
#include "cast/cast_namespaces.h"

#include <QJsonArray>
#include <QUrl>

#include <type_traits>

namespace reelhome {

// CONNECT has to go first: the platform expects a virtual connection before it takes requests. The
// answer to GET_STATUS makes the session ready and releases a load that is already waiting.
TrackerOutput LoadTracker::connected()
{
    TrackerOutput out;
    send(cast_ns::connection, cast_ns::platform_receiver_id, {{"type", "CONNECT"}}, out);
    send_request(cast_ns::receiver, cast_ns::platform_receiver_id, {{"type", "GET_STATUS"}}, out);
    return out;
}

// Messages on other namespaces, and any that arrive after closed(), give an empty output and
// change nothing.
TrackerOutput LoadTracker::receive(const QString& name_space, const QString& source, const QJsonObject& payload)
{
    TrackerOutput out;
    if (_closed)
        return out;
    if (name_space == cast_ns::receiver)
        handle_receiver(payload, out);
    else if (name_space == cast_ns::media)
        handle_media(payload, out);
    else if (name_space == cast_ns::connection)
        handle_connection(source, payload, out);
    return out;
}

// May be called before the TV has answered: the load then waits in _pending until a receiver
// status calls advance_load() again. A LAUNCH already under way is kept and serves the new load
// too.
TrackerOutput LoadTracker::load(std::uint64_t number, MediaLoad media)
{
    TrackerOutput out;
    _pending = PendingLoad{number, std::move(media)};
    advance_load(out);
    return out;
}

TrackerOutput LoadTracker::withdraw(std::uint64_t number)
{
    TrackerOutput out;
    withdraw(number, out);
    return out;
}

TrackerOutput LoadTracker::command(const MediaCommand& command)
{
    TrackerOutput out;
    // A new alternative of MediaCommand needs a branch here; without one it still compiles but
    // sends nothing.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, media_command::Play>) {
                send_to_session(QStringLiteral("PLAY"), {}, out);
            } else if constexpr (std::is_same_v<C, media_command::Pause>) {
                send_to_session(QStringLiteral("PAUSE"), {}, out);
            } else if constexpr (std::is_same_v<C, media_command::Stop>) {
                // A load on its way is withdrawn before STOP is tried. While a LOAD is unanswered
                // _loaded_session is empty, so send_to_session() sends nothing and the withdrawal
                // does the stopping later. With a load still pending, STOP can reach our earlier
                // movie.
                if (_pending)
                    withdraw(_pending->number, out);
                else if (_load_request)
                    withdraw(_sent_load, out);
                send_to_session(QStringLiteral("STOP"), {}, out);
            } else if constexpr (std::is_same_v<C, media_command::Seek>) {
                send_to_session(QStringLiteral("SEEK"), {{"currentTime", c.position.count()}}, out);
            } else if constexpr (std::is_same_v<C, media_command::HideSubtitles>) {
                // The list replaces the set of active tracks, so an empty one turns all of them
                // off.
                send_to_session(QStringLiteral("EDIT_TRACKS_INFO"), {{"activeTrackIds", QJsonArray{}}}, out);
            } else if constexpr (std::is_same_v<C, media_command::ShowSubtitle>) {
                send_to_session(QStringLiteral("EDIT_TRACKS_INFO"), {{"activeTrackIds", QJsonArray{c.track}}}, out);
            } else if constexpr (std::is_same_v<C, media_command::SetSubtitleLook>) {
                send_to_session(QStringLiteral("EDIT_TRACKS_INFO"), {{"textTrackStyle", text_track_style(c.look)}},
                                out);
            } else if constexpr (std::is_same_v<C, media_command::SetVolume>) {
                // The TV's volume belongs to the receiver, not to a media session.
                send_request(cast_ns::receiver, cast_ns::platform_receiver_id,
                             {{"type", "SET_VOLUME"}, {"volume", QJsonObject{{"level", c.level}}}}, out);
            }
        },
        command);
    return out;
}

TrackerOutput LoadTracker::refresh_media_status()
{
    TrackerOutput out;
    // send_to_session() also checks that the session is ours, so another sender's media is not
    // polled.
    if (_media_session)
        send_to_session(QStringLiteral("GET_STATUS"), {}, out);
    return out;
}

TrackerOutput LoadTracker::closing()
{
    TrackerOutput out;
    // Before the first receiver status there is no session to take leave of.
    if (!_receiver_seen)
        return out;
    // The app's virtual connection is closed before the platform's. State is left alone here;
    // closed() ends the tracker.
    if (_transport)
        send(cast_ns::connection, *_transport, {{"type", "CLOSE"}}, out);
    send(cast_ns::connection, cast_ns::platform_receiver_id, {{"type", "CLOSE"}}, out);
    return out;
}

void LoadTracker::closed()
{
    _closed = true;
    _pending.reset();
}

void LoadTracker::handle_connection(const QString& source, const QJsonObject& payload, TrackerOutput& out)
{
    if (message_type(payload) != QLatin1String("CLOSE"))
        return;
    // The source tells which virtual connection ended: the platform's takes the whole session with
    // it, the app's only the media state. A CLOSE from any other source is ignored.
    if (source == cast_ns::platform_receiver_id) {
        out.closed = "the device closed the connection";
        return;
    }
    if (_transport && source == *_transport) {
        _transport.reset();
        lose_media_app(out);
    }
}

// Callers update _transport first. A load in _pending is left waiting, since it can still go out
// when an app runs again; only a LOAD already sent to the lost app is settled as failed.
void LoadTracker::lose_media_app(TrackerOutput& out)
{
    _media_session.reset();
    _loaded_session.reset();
    if (_load_request) {
        _load_request.reset();
        out.settled.push_back(
            {_sent_load, LoadResult::failed, "The TV closed its media player while loading the movie. Try again."});
    }
    if (_media)
        _media->playback = Playback::idle;
    out.media_app_closed = true;
}

// Three cases: not sent, sent but unanswered, and answered and playing. The load is settled as
// failed at once in each, without waiting for the TV.
void LoadTracker::withdraw(std::uint64_t number, TrackerOutput& out)
{
    if (_pending && _pending->number == number) {
        // Not sent yet: the LAUNCH answer will find nothing to send.
        _pending.reset();
    } else if (_load_request && _sent_load == number) {
        // Remembers the request and the session that played before it, so that handle_media() can
        // recognise what the LOAD makes. Both are copied before _load_request is cleared, after
        // which a late answer no longer settles the load again.
        _withdrawn_request = _load_request;
        _session_before_withdrawal = _session_before_load;
        _load_request.reset();
    } else if (_sent_load == number && !_load_request && _loaded_session && _media_session == _loaded_session) {
        // Answered in the moment the waiter gave up: it plays, unwanted.
        send_stop(*_loaded_session, out);
    }
    out.settled.push_back({number, LoadResult::failed, "The movie was stopped before the TV started it."});
    // A LAUNCH that was never answered must not stop the next load from
    // asking again.
    if (!_pending)
        _launch_request.reset();
}

// Takes the session as an argument and skips the ownership test of send_to_session(), because the
// session of a withdrawn load never becomes _loaded_session.
void LoadTracker::send_stop(qint64 media_session, TrackerOutput& out)
{
    if (!_transport)
        return;
    send_request(cast_ns::media, *_transport, {{"type", "STOP"}, {"mediaSessionId", media_session}}, out);
}

void LoadTracker::handle_receiver(const QJsonObject& payload, TrackerOutput& out)
{
    const QString type = message_type(payload);
    const std::optional<qint64> request_id = reply_request_id(payload);
    if (type == QLatin1String("RECEIVER_STATUS")) {
        const ReceiverStatus status = parse_receiver_status(payload, cast_ns::default_media_receiver_app_id);
        // Compares optionals, so an app that appears, leaves or is replaced by another all count
        // as a change; a repeated status with the same transport does not reconnect.
        if (status.media_transport_id != _transport) {
            const bool had_app = _transport.has_value();
            _transport = status.media_transport_id;
            if (had_app)
                lose_media_app(out);
            _media_session.reset();
            if (_transport) {
                // Each app instance needs its own CONNECT. It goes out here, ahead of the LOAD
                // that advance_load() may add below to the same output.
                send(cast_ns::connection, *_transport, {{"type", "CONNECT"}}, out);
                send_request(cast_ns::media, *_transport, {{"type", "GET_STATUS"}}, out);
            }
        }
        if (!_receiver_seen) {
            _receiver_seen = true;
            out.ready = true;
        }
        out.device = status.device;
        // Runs on every receiver status, whatever it answers, which is how a launched app is
        // noticed. It must follow the updates of _transport and _receiver_seen that it reads.
        advance_load(out);
    } else if ((type == QLatin1String("LAUNCH_ERROR") || type == QLatin1String("INVALID_REQUEST")) && _launch_request &&
               request_id == _launch_request) {
        // Cleared even when the load was replaced or withdrawn meanwhile, so that a later load can
        // ask for a LAUNCH again.
        _launch_request.reset();
        if (_pending) {
            out.settled.push_back({_pending->number, LoadResult::failed,
                                   "The Cast device could not start its media player (" + type.toStdString() + ")"});
            _pending.reset();
        }
    }
}

void LoadTracker::handle_media(const QJsonObject& payload, TrackerOutput& out)
{
    const QString type = message_type(payload);
    const std::optional<qint64> request_id = reply_request_id(payload);
    // Both matches are taken now, before the code below clears the request ids.
    const bool answers_load = _load_request && request_id == _load_request;
    const bool answers_withdrawn = _withdrawn_request && request_id == _withdrawn_request;
    if (type == QLatin1String("MEDIA_STATUS")) {
        const std::optional<MediaStatusEntry> entry = parse_media_status(payload);
        const std::optional<qint64> previous_session = _media_session;
        // Statuses of the media that was playing when the LOAD went out keep
        // arriving for a while, and replies to other requests may describe
        // it; only the answer to the LOAD, or a new session announced to
        // everyone, tells of the movie we sent.
        const bool unsolicited = !request_id || *request_id == 0;
        // A withdrawn LOAD that the TV carried out all the same is stopped
        // as soon as its session is known.
        std::optional<qint64> unwanted_session;
        // With session 4 playing before the LOAD, a broadcast about 4 is passed over and one about
        // 5 is taken as the withdrawn movie. If nothing played before, any broadcast session
        // counts.
        if (_withdrawn_request && entry &&
            (answers_withdrawn || (unsolicited && entry->media_session_id != _session_before_withdrawal))) {
            _withdrawn_request.reset();
            if (entry->snapshot.playback != Playback::idle)
                unwanted_session = entry->media_session_id;
        }
        // Say session 4 played when the LOAD left as request 9. A broadcast about 4 settles
        // nothing; a broadcast about 5, or the reply to 9, does.
        const bool new_session_for_load =
            _load_request && entry && entry->media_session_id != _session_before_load && (answers_load || unsolicited);
        if (new_session_for_load || (answers_load && entry))
            _loaded_session = entry->media_session_id;
        // Needs _load_request to be empty, so an idle status that itself answers the LOAD is
        // reported as the load's result and not as the end of a movie.
        const bool our_movie_ended = entry && !_load_request && _loaded_session &&
                                     entry->media_session_id == *_loaded_session &&
                                     entry->snapshot.playback == Playback::idle && entry->snapshot.idle_reason;
        if (entry) {
            MediaStatusSnapshot snapshot = entry->snapshot;
            // The reason is told once through movie_ended, and only for our own movie, so it is
            // kept out of the general status.
            snapshot.idle_reason.reset();
            // Receivers describe the media only when it changes; keep the
            // duration for the same session until they do.
            if (!entry->has_media && previous_session == entry->media_session_id && _media)
                snapshot.duration = _media->duration;
            _media = snapshot;
            out.media = snapshot;
        } else if (_media) {
            _media = MediaStatusSnapshot{Playback::idle, std::nullopt, std::nullopt};
            out.media = _media;
        }
        if (our_movie_ended)
            out.movie_ended = entry->snapshot.idle_reason;
        if (entry)
            _media_session = entry->media_session_id;
        else
            _media_session.reset();
        // Comes after _load_request was judged above and stops the session by its own id, whether
        // or not it is the one now shown.
        if (unwanted_session)
            send_stop(*unwanted_session, out);
        if (answers_load || new_session_for_load) {
            _load_request.reset();
            if (entry && entry->snapshot.playback == Playback::idle && entry->snapshot.idle_reason == IdleReason::error)
                out.settled.push_back({_sent_load, LoadResult::refused,
                                       "The TV could not play the movie: it could not fetch or decode it."});
            else
                out.settled.push_back({_sent_load, LoadResult::active, {}});
        }
    } else if (answers_withdrawn) {
        // Any other reply means that the withdrawn LOAD made no session to stop. withdraw() has
        // already settled it.
        _withdrawn_request.reset();
    } else if (answers_load &&
               (type == QLatin1String("LOAD_FAILED") || type == QLatin1String("LOAD_CANCELLED") ||
                type == QLatin1String("INVALID_REQUEST") || type == QLatin1String("INVALID_PLAYER_STATE"))) {
        _load_request.reset();
        // Only LOAD_FAILED speaks of the media; the others of the request.
        out.settled.push_back({_sent_load,
                               type == QLatin1String("LOAD_FAILED") ? LoadResult::refused : LoadResult::failed,
                               "The Cast device could not load the movie (" + type.toStdString() + ")"});
    }
}

// Safe to call repeatedly: it does nothing until a load waits and the TV has reported, and it
// sends at most one LAUNCH while one is unanswered.
void LoadTracker::advance_load(TrackerOutput& out)
{
    if (!_pending || !_receiver_seen || _closed)
        return;
    if (_transport) {
        const PendingLoad load = std::move(*_pending);
        _pending.reset();
        _launch_request.reset();
        // The 0 is overwritten by send_request(), which puts the real id in the payload and
        // returns it for matching the answer.
        _load_request = send_request(cast_ns::media, *_transport, build_load_request(0, load.media), out);
        _sent_load = load.number;
        // Kept as the mark that tells old media from new. Clearing _loaded_session next means
        // commands reach no session until this LOAD is answered.
        _session_before_load = _media_session;
        _loaded_session.reset();
        // This LOAD replaces whatever a withdrawn one started.
        _withdrawn_request.reset();
        out.load_sent = load.number;
        // QUrl gives -1 when the address names no port.
        out.load_port = QUrl(load.media.url).port();
        return;
    }
    // Whatever the device shows, the default media receiver has to run
    // before it accepts a LOAD.
    if (!_launch_request)
        _launch_request = send_request(cast_ns::receiver, cast_ns::platform_receiver_id,
                                       {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}}, out);
}

void LoadTracker::send_to_session(const QString& type, QJsonObject extra, TrackerOutput& out)
{
    // Without a media session there is nothing to stop or change, and the
    // receiver would only answer with an error. A session that is not the
    // one our load made belongs to another sender, whose movie is not ours
    // to stop, move or pause.
    if (!_transport || !_media_session || _media_session != _loaded_session)
        return;
    extra["type"] = type;
    extra["mediaSessionId"] = *_media_session;
    send_request(cast_ns::media, *_transport, std::move(extra), out);
}

qint64 LoadTracker::send_request(const QString& name_space, const QString& destination, QJsonObject payload,
                                 TrackerOutput& out)
{
    // Ids count up from 1, which leaves 0 to statuses that answer no request. CONNECT and CLOSE go
    // through send() and use up no id.
    const qint64 id = _next_request_id++;
    payload["requestId"] = id;
    send(name_space, destination, std::move(payload), out);
    return id;
}

void LoadTracker::send(const QString& name_space, const QString& destination, QJsonObject payload, TrackerOutput& out)
{
    if (_closed)
        return;
    out.messages.push_back({name_space, destination, std::move(payload)});
}

}  // namespace reelhome
