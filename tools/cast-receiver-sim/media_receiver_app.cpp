/*
 * Serves the media namespace for the running app and holds at most one media session. on_message
 * sorts requests into status queries, LOADs and session commands. Commands act on the session at
 * once, while a LOAD runs as a coroutine that fetches, has the media judged and only then replaces
 * the session. Other messages can be handled while a LOAD is suspended, so _loads_started tells it
 * on resuming whether a newer one has begun. Replies carry the requestId they answer; changes
 * nobody asked for are broadcast with request id 0.
 */
#include "cast-receiver-sim/media_receiver_app.h"

#include "cast-receiver-sim/cast_replies.h"
#include "cast-receiver-sim/receiver_connection.h"
#include "cast-receiver-sim/sender_connections.h"
#include "cast/cast_json.h"
#include "cast/cast_namespaces.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QJsonArray>
#include <QStringList>
#include <QUuid>

namespace reelhome::sim {

namespace asio = boost::asio;

namespace {

// A player reads HLS segments as MPEG-TS unless the LOAD says they are
// fragmented MP4, for the picture and for the sound.
bool declares_fmp4(const QJsonObject& media)
{
    // Both fields must say fmp4. A missing field reads as an empty string, so a LOAD that names
    // only one of them counts as undeclared.
    return media.value(QStringLiteral("hlsSegmentFormat")).toString() == QLatin1String("fmp4") &&
           media.value(QStringLiteral("hlsVideoSegmentFormat")).toString() == QLatin1String("fmp4");
}

}  // namespace

// The options, faults, senders and log are kept by reference and must outlive the app. The user
// agent is fixed here from the receiver kind, whereas the load faults are looked up at each LOAD.
MediaReceiverApp::MediaReceiverApp(asio::any_io_executor executor, const SimOptions& options,
                                   const FaultSettings& faults, SenderConnections& senders, EventLog& log)
    : _executor(executor),
      _options(options),
      _faults(faults),
      _senders(senders),
      _log(log),
      _fetches(log, receiver_user_agent(faults.get<ReceiverKind>(Fault::kind))),
      _decoders(executor, faults, log)
{
}

void MediaReceiverApp::start()
{
    // The counter is not reset by close(), so transports run web-1, web-2 and so on, and a channel
    // opened to an earlier instance does not match the new one.
    ++_launches;
    _running = Instance{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("web-%1").arg(_launches)};
    _session.reset();
}

// Drops the session without a word to the senders; end_media is the way that broadcasts an IDLE
// status first.
void MediaReceiverApp::close()
{
    _running.reset();
    _session.reset();
}

// Ids grow for the lifetime of this object, across launches too, so a command that names an
// earlier session is refused instead of reaching its successor.
MediaSession MediaReceiverApp::new_session(QJsonObject media, QString player_state)
{
    return MediaSession(++_media_sessions, std::move(media), std::move(player_state), _options.duration);
}

QJsonObject MediaReceiverApp::media_status(const QJsonValue& request_id,
                                           const std::optional<IdleReason>& idle_reason) const
{
    // Without a session the status list is empty, and idle_reason then has nothing to apply to.
    QJsonArray entries;
    if (_session)
        entries.append(_session->status(idle_reason));
    QJsonObject payload = typed("MEDIA_STATUS", request_id);
    payload.insert(QStringLiteral("status"), entries);
    return payload;
}

void MediaReceiverApp::broadcast_media_status(const std::optional<IdleReason>& idle_reason)
{
    if (!_running)
        return;
    const QString& transport = _running->transport_id;
    // Built once for all senders; only the envelope differs, as each message is addressed to that
    // connection's own sender id.
    const QJsonObject status = media_status(0, idle_reason);
    for (const auto& connection : _senders.open())
        if (connection->has_channel(transport))
            connection->send(make_json_message(transport, connection->sender_id, cast_ns::media, status));
}

void MediaReceiverApp::end_media(IdleReason reason)
{
    if (!_session)
        return;
    // Must come before the reset, since the IDLE entry is made from the session itself. After
    // INTERRUPTED senders get two statuses: with session 3 loaded, first 3 as IDLE, then 4 as
    // PLAYING.
    broadcast_media_status(reason);
    _session.reset();
    if (reason != IdleReason::interrupted)
        return;
    // Another sender's LOAD replaced the movie: its session follows.
    _session =
        new_session(QJsonObject{{QStringLiteral("contentId"), QStringLiteral("http://192.0.2.1/other-sender.mp4")},
                                {QStringLiteral("contentType"), QStringLiteral("video/mp4")}},
                    QStringLiteral("PLAYING"));
    broadcast_media_status();
}

void MediaReceiverApp::on_message(const ConnectionPtr& from, const CastMessage& message, const QJsonObject& payload)
{
    const QString type = message_type(payload);
    if (type == QLatin1String("GET_STATUS")) {
        reply(from, message, media_status(payload.value(QStringLiteral("requestId"))));
    } else if (type == QLatin1String("LOAD") && _faults.on(Fault::ignore_load)) {
        // No reply is sent, so the sender is left waiting. With both load faults on, this branch
        // comes first and wins over the stall.
        _log.write(QStringLiteral("ignored"),
                   {{QStringLiteral("connection"), from->id()},
                    {QStringLiteral("namespace"), cast_ns::media},
                    {QStringLiteral("reason"), QStringLiteral("LOAD ignored by a fault switch")}});
    } else if (type == QLatin1String("LOAD") && _faults.on(Fault::stall_load)) {
        stall_load(payload);
    } else if (type == QLatin1String("LOAD")) {
        // The coroutine gets its own copies, and its shared pointer keeps the connection object
        // alive until the reply, even if the sender has gone by then.
        asio::co_spawn(_executor, load(from, message, payload), asio::detached);
    } else {
        on_session_command(from, message, payload);
    }
}

void MediaReceiverApp::stall_load(const QJsonObject& payload, const QString& reason)
{
    // The player takes the movie and then waits for data for ever.
    _session = new_session(payload.value(QStringLiteral("media")).toObject(), QStringLiteral("BUFFERING"));
    // The log says ok because a session exists. The LOAD itself gets no direct reply; senders
    // learn of the session from the broadcast.
    QJsonObject fields{{QStringLiteral("ok"), true},
                       {QStringLiteral("media_session_id"), _session->id()},
                       {QStringLiteral("stalled"), true}};
    if (!reason.isEmpty())
        fields.insert(QStringLiteral("reason"), reason);
    _log.write(QStringLiteral("load"), fields);
    broadcast_media_status();
}

void MediaReceiverApp::on_session_command(const ConnectionPtr& from, const CastMessage& message,
                                          const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const QJsonValue request_id = payload.value(QStringLiteral("requestId"));
    static const QStringList session_commands{QStringLiteral("PLAY"), QStringLiteral("PAUSE"), QStringLiteral("SEEK"),
                                              QStringLiteral("STOP"), QStringLiteral("EDIT_TRACKS_INFO")};
    // The checks go from command to session to parameters, and each failure replies and returns
    // before the session is changed.
    if (!session_commands.contains(type)) {
        reply(from, message, invalid_request(request_id, "INVALID_COMMAND"));
        return;
    }
    const QJsonValue session = payload.value(QStringLiteral("mediaSessionId"));
    // isDouble() turns away a string such as "1". A fraction such as 2.5 makes toInt() give 0,
    // which matches no session because ids start at 1.
    if (!_session || !session.isDouble() || session.toInt() != _session->id()) {
        reply(from, message, invalid_request(request_id, "INVALID_MEDIA_SESSION_ID"));
        return;
    }
    if (type == QLatin1String("PLAY") || type == QLatin1String("PAUSE")) {
        _session->set_player_state(type == QLatin1String("PLAY") ? QStringLiteral("PLAYING")
                                                                 : QStringLiteral("PAUSED"));
    } else if (type == QLatin1String("SEEK")) {
        const QJsonValue target = payload.value(QStringLiteral("currentTime"));
        if (!target.isDouble()) {
            reply(from, message, invalid_request(request_id, "INVALID_PARAMS"));
            return;
        }
        _session->seek(MediaTime(target.toDouble()));
        // Without a resumeState the player state stays as it is: a paused session stays paused at
        // the new position.
        const QString resume = payload.value(QStringLiteral("resumeState")).toString();
        if (resume == QLatin1String("PLAYBACK_START"))
            _session->set_player_state(QStringLiteral("PLAYING"));
        else if (resume == QLatin1String("PLAYBACK_PAUSE"))
            _session->set_player_state(QStringLiteral("PAUSED"));
    } else if (type == QLatin1String("EDIT_TRACKS_INFO")) {
        // A real receiver fails the whole request when one id is unknown.
        const QJsonValue ids = payload.value(QStringLiteral("activeTrackIds"));
        // An empty array passes and switches all tracks off; a missing or non-array value leaves
        // the selection alone and is still answered with the status.
        if (ids.isArray() && !_session->has_tracks(ids.toArray())) {
            reply(from, message, invalid_request(request_id, "INVALID_TRACK_ID"));
            return;
        }
        if (ids.isArray())
            _session->set_active_track_ids(ids.toArray());
    } else {  // STOP
        // Taken before the reset, because afterwards the status list would be empty and the sender
        // would not see IDLE with its reason. Only the sender that asked is told here.
        const QJsonObject last = media_status(request_id, IdleReason::cancelled);
        _session.reset();
        reply(from, message, last);
        return;
    }
    reply(from, message, media_status(request_id));
}

asio::awaitable<void> MediaReceiverApp::load(ConnectionPtr from, CastMessage message, QJsonObject payload)
{
    // Taken before the first co_await. If LOAD A holds ticket 1 and LOAD B starts while A is
    // fetching, the counter is 2 when A resumes, so A knows it is out of date.
    const int ticket = ++_loads_started;
    const QJsonValue request_id = payload.value(QStringLiteral("requestId"));
    QJsonObject media = payload.value(QStringLiteral("media")).toObject();
    const bool hls = LoadFetches::is_hls(media);

    const LoadFetches::Outcome fetched = co_await _fetches.fetch(media);
    // The refusal is tested first because the fragmented flag may have been set before a later
    // fetch failed. Undeclared segments stall the player, so decoding is not judged at all.
    if (fetched.refusal.isEmpty() && fetched.fragmented_mp4 && !declares_fmp4(media)) {
        if (ticket == _loads_started)
            stall_load(payload, QStringLiteral("fragmented MP4 segments the LOAD did not declare"));
        co_return;
    }
    QString refusal = fetched.refusal;
    std::optional<QString> decoding_fails;
    if (refusal.isEmpty()) {
        // A video element that cannot decode the file fails the load; the
        // HLS player has taken the playlist by then and starts, and its
        // decoder fails a moment later.
        // Named, not a temporary: GCC 12 destroys a conditional's temporary
        // in a co_await expression twice.
        const QString probe_url = hls ? QString() : media.value(QStringLiteral("contentId")).toString();
        // HLS hands over the bytes already fetched and no URL; a plain file hands over its URL, as
        // its fetch left stream_start empty.
        const DecodeVerdict verdict = co_await _decoders.judge(probe_url, fetched.stream_start);
        if (!verdict.ok && !hls)
            refusal = QStringLiteral("cannot decode: ") + verdict.reason;
        else if (!verdict.ok)
            decoding_fails = verdict.reason;
    }

    // Checked after the last co_await. Nothing below suspends before the session is set, so the
    // ticket cannot go stale in between. A superseded LOAD is cancelled even if it was also
    // refused.
    if (ticket != _loads_started) {
        _log.write(QStringLiteral("load"),
                   {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), QStringLiteral("superseded")}});
        reply(from, message, typed("LOAD_CANCELLED", request_id));
        co_return;
    }
    // A refused LOAD leaves _session untouched, so media that was loaded before carries on.
    if (!refusal.isEmpty()) {
        _log.write(QStringLiteral("load"), {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), refusal}});
        reply(from, message, typed("LOAD_FAILED", request_id));
        co_return;
    }

    // The configured duration replaces the sender's. With none configured the field is removed, so
    // the status does not repeat a length only the sender claimed.
    if (_options.duration)
        media.insert(QStringLiteral("duration"), _options.duration->count());
    else
        media.remove(QStringLiteral("duration"));
    // Playback starts unless autoplay is explicitly false; a missing or non-boolean value counts
    // as true.
    const bool autoplay = payload.value(QStringLiteral("autoplay")).toBool(true);
    _session = new_session(media, autoplay ? QStringLiteral("PLAYING") : QStringLiteral("PAUSED"));
    _session->set_active_track_ids(payload.value(QStringLiteral("activeTrackIds")).toArray());
    // A missing currentTime starts at 0, and seek() keeps the value in range: 90 with a duration
    // of 60 starts at 60.
    _session->seek(MediaTime(payload.value(QStringLiteral("currentTime")).toDouble(0)));
    _log.write(QStringLiteral("load"),
               {{QStringLiteral("ok"), true}, {QStringLiteral("media_session_id"), _session->id()}});
    reply(from, message, media_status(request_id));
    // Started after the reply, so the sender first sees the session begin and then sees it fail.
    if (decoding_fails)
        asio::co_spawn(_executor, fail_playback_soon(_session->id()), asio::detached);
}

// Carries the id across the wait, not a pointer, because _session may be emptied or replaced
// meanwhile.
asio::awaitable<void> MediaReceiverApp::fail_playback_soon(int media_session_id)
{
    asio::steady_timer timer(_executor);
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    // Not when the sender has stopped it or loaded something else meanwhile.
    if (_session && _session->id() == media_session_id)
        end_media(IdleReason::error);
}

}  // namespace reelhome::sim
