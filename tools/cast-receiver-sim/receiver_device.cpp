#include "receiver_device.h"

#include "base/seconds_to_duration.h"
#include "cast/cast_json.h"
#include "cast/cast_namespaces.h"
#include "hls_playlist.h"
#include "http_fetcher.h"
#include "media_probe.h"
#include "receiver_connection.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QFile>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reelhome::sim {

namespace asio = boost::asio;

namespace {

const QString media_receiver_name = QStringLiteral("Default Media Receiver");

// A load is refused with this; the text goes to the log only.
class LoadRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QJsonObject typed(const char* type, const QJsonValue& request_id)
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("requestId"), request_id}};
}

QJsonObject invalid_request(const QJsonValue& request_id, const char* reason)
{
    QJsonObject payload = typed("INVALID_REQUEST", request_id);
    payload.insert(QStringLiteral("reason"), QString::fromLatin1(reason));
    return payload;
}

bool is_hls(const QString& url, const QString& content_type)
{
    const QString type = content_type.trimmed().toLower();
    return type == QLatin1String("application/vnd.apple.mpegurl") || type == QLatin1String("application/x-mpegurl") ||
           QUrl(url).path().endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

QString message_type(const QJsonObject& payload)
{
    return payload.value(QStringLiteral("type")).toString();
}

// ffprobe on a pool thread; the result comes back on `home`, the I/O
// thread, where the awaiting load goes on.
template <typename Token>
auto async_probe(asio::thread_pool& pool, asio::any_io_executor home, QString ffprobe, QString input, Token&& token)
{
    return asio::async_initiate<Token, void(ProbeOutcome)>(
        [&pool, home](auto handler, QString program, QString target) {
            asio::post(pool, [home, handler = std::move(handler), program, target]() mutable {
                ProbeOutcome outcome = probe_media(program, target);
                asio::post(home, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
            });
        },
        token, std::move(ffprobe), std::move(input));
}

}  // namespace

ReceiverDevice::ReceiverDevice(boost::asio::any_io_executor executor, const SimOptions& options, EventLog& log)
    : _executor(std::move(executor)),
      _options(options),
      _log(log),
      _volume_level(options.volume),
      _volume_reported(options.report_volume),
      _ignore_launch(options.ignore_launch),
      _ignore_load(options.ignore_load),
      _stall_load(options.stall_load),
      _decodes(options.decodes),
      _ffprobe(find_ffprobe()),
      _wake_delay(seconds_to_duration(options.wake_delay)),
      _held_timer(_executor)
{
    asio::co_spawn(_executor, release_held_sends(), asio::detached);
    if (options.control_path)
        asio::co_spawn(_executor, watch_control_file(*options.control_path), asio::detached);
}

asio::awaitable<void> ReceiverDevice::watch_control_file(QString path)
{
    // Tests append lines while the simulator runs; a line counts once it is
    // complete, and each is carried out once.
    qint64 consumed = 0;
    QByteArray pending;
    asio::steady_timer tick(_executor);
    for (;;) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() > consumed && file.seek(consumed)) {
            const QByteArray more = file.readAll();
            consumed += more.size();
            pending += more;
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                if (!line.isEmpty())
                    run_command(line);
            }
        }
        tick.expires_after(std::chrono::milliseconds(50));
        co_await tick.async_wait(asio::use_awaitable);
    }
}

void ReceiverDevice::run_command(const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    const QString argument = words.value(1);
    bool ok = words.size() <= 2;
    auto set_switch = [&](bool& flag) {
        ok = ok && (argument == QLatin1String("on") || argument == QLatin1String("off"));
        if (ok)
            flag = argument == QLatin1String("on");
    };
    static const QStringList idle_reasons{QStringLiteral("FINISHED"), QStringLiteral("ERROR"),
                                          QStringLiteral("CANCELLED"), QStringLiteral("INTERRUPTED")};
    if (command == QLatin1String("ignore-launch"))
        set_switch(_ignore_launch);
    else if (command == QLatin1String("ignore-load"))
        set_switch(_ignore_load);
    else if (command == QLatin1String("stall-load"))
        set_switch(_stall_load);
    else if (command == QLatin1String("decodes") && parse_decoder_set(argument))
        _decodes = *parse_decoder_set(argument);
    else if (command == QLatin1String("end") && idle_reasons.contains(argument))
        end_media(argument);
    else if (command == QLatin1String("wake-delay") && words.size() == 2) {
        const double seconds = argument.toDouble(&ok);
        ok = ok && std::isfinite(seconds) && seconds >= 0;
        if (ok)
            set_wake_delay(seconds);
    } else if (command == QLatin1String("close-app") && words.size() == 1)
        close_app(QStringLiteral("233637DE"));
    else if (command == QLatin1String("drop") && words.size() == 1)
        drop_all_connections();
    else
        ok = false;
    _log.write(QStringLiteral("control"), {{QStringLiteral("command"), line}, {QStringLiteral("ok"), ok}});
}

void ReceiverDevice::broadcast_media_status(const std::optional<QString>& idle_reason)
{
    if (!_app)
        return;
    const QJsonObject status = media_status(0, idle_reason);
    for (const auto& weak : _connections) {
        auto connection = weak.lock();
        if (connection && connection->is_open() && connection->has_channel(_app->transport_id))
            connection->send(make_json_message(_app->transport_id, connection->sender_id, cast_ns::media, status));
    }
}

void ReceiverDevice::end_media(const QString& idle_reason)
{
    if (!_media)
        return;
    broadcast_media_status(idle_reason);
    _media.reset();
    if (idle_reason != QLatin1String("INTERRUPTED"))
        return;
    // Another sender's LOAD replaced the movie: its session follows.
    MediaSession other;
    other.id = ++_media_sessions;
    other.media = QJsonObject{{QStringLiteral("contentId"), QStringLiteral("http://192.0.2.1/other-sender.mp4")},
                              {QStringLiteral("contentType"), QStringLiteral("video/mp4")}};
    other.player_state = QStringLiteral("PLAYING");
    _media = other;
    set_position(0);
    broadcast_media_status();
}

void ReceiverDevice::close_app(const std::optional<QString>& successor)
{
    if (!_app)
        return;
    // What a TV does when the user opens another app or turns it off: the
    // old app's transport says CLOSE to each sender, and the receiver status
    // lists only the app on the screen now, if any.
    const QString old_transport = _app->transport_id;
    for (const auto& weak : _connections) {
        auto connection = weak.lock();
        if (!connection || !connection->is_open() || !connection->has_channel(old_transport))
            continue;
        connection->send(make_json_message(old_transport, connection->sender_id, cast_ns::connection,
                                           {{QStringLiteral("type"), QStringLiteral("CLOSE")}}));
        connection->close_channel(old_transport);
    }
    _app.reset();
    _media.reset();
    _other_app_id = successor;
    send_when_awake([this] {
        for (const auto& weak : _connections) {
            auto connection = weak.lock();
            if (connection && connection->is_open() && connection->has_channel(cast_ns::platform_receiver_id))
                connection->send(make_json_message(cast_ns::platform_receiver_id, connection->sender_id,
                                                   cast_ns::receiver, receiver_status(0)));
        }
    });
}

void ReceiverDevice::set_wake_delay(double seconds)
{
    const bool was_awake = _wake_delay == std::chrono::steady_clock::duration::zero();
    _wake_delay = seconds_to_duration(seconds);
    // A TV that has to wake went to standby first, which ended the media app.
    if (was_awake && _wake_delay > std::chrono::steady_clock::duration::zero())
        close_app(std::nullopt);
}

void ReceiverDevice::send_when_awake(std::function<void()> send)
{
    // What a held send sets off goes out with it; anything else queues behind
    // what is held, even with the delay turned off, so that no connection's
    // receiver messages change order.
    if (_releasing || (_held.empty() && _wake_delay == std::chrono::steady_clock::duration::zero())) {
        send();
        return;
    }
    auto due = std::chrono::steady_clock::now() + _wake_delay;
    if (!_held.empty())
        due = std::max(due, _held.back().due);
    _held.push_back({due, std::move(send)});
    if (_held.size() == 1)
        _held_timer.cancel();
}

asio::awaitable<void> ReceiverDevice::release_held_sends()
{
    boost::system::error_code ec;
    for (;;) {
        if (!_held.empty() && _held.front().due <= std::chrono::steady_clock::now()) {
            const std::function<void()> send = std::move(_held.front().send);
            _held.pop_front();
            _releasing = true;
            send();
            _releasing = false;
            continue;
        }
        _held_timer.expires_at(_held.empty() ? asio::steady_timer::time_point::max() : _held.front().due);
        co_await _held_timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

void ReceiverDevice::drop_all_connections()
{
    const auto open = _connections;
    for (const auto& weak : open)
        if (auto connection = weak.lock())
            connection->close(QStringLiteral("dropped by the control file"));
}

void ReceiverDevice::connection_opened(ReceiverConnection& connection)
{
    _connections.push_back(connection.weak_from_this());
    _log.write(QStringLiteral("connection"),
               {{QStringLiteral("state"), QStringLiteral("open")}, {QStringLiteral("connection"), connection.id()}});
}

void ReceiverDevice::connection_closed(ReceiverConnection& connection, const QString& reason)
{
    std::erase_if(_connections, [&](const std::weak_ptr<ReceiverConnection>& weak) {
        auto open = weak.lock();
        return !open || open.get() == &connection;
    });
    _log.write(QStringLiteral("connection"), {{QStringLiteral("state"), QStringLiteral("closed")},
                                              {QStringLiteral("connection"), connection.id()},
                                              {QStringLiteral("reason"), reason}});
}

void ReceiverDevice::log_sent(const ReceiverConnection& connection, const CastMessage& message)
{
    QJsonObject fields{{QStringLiteral("connection"), connection.id()},
                       {QStringLiteral("namespace"), message_namespace(message)},
                       {QStringLiteral("source"), message_source(message)},
                       {QStringLiteral("destination"), message_destination(message)}};
    try {
        fields.insert(QStringLiteral("payload"), read_json_payload(message));
    } catch (const FrameError&) {
    }
    _log.write(QStringLiteral("sent"), fields);
}

void ReceiverDevice::log_malformed(const ReceiverConnection& connection, const QString& error)
{
    _log.write(QStringLiteral("malformed"),
               {{QStringLiteral("connection"), connection.id()}, {QStringLiteral("error"), error}});
}

void ReceiverDevice::on_message(const ConnectionPtr& from, const CastMessage& message)
{
    const QString name_space = message_namespace(message);
    QJsonObject payload;
    try {
        payload = read_json_payload(message);
    } catch (const FrameError& error) {
        log_malformed(*from, QString::fromUtf8(error.what()));
        from->close(QStringLiteral("malformed payload"));
        return;
    }
    _log.write(QStringLiteral("message"), {{QStringLiteral("connection"), from->id()},
                                           {QStringLiteral("namespace"), name_space},
                                           {QStringLiteral("source"), message_source(message)},
                                           {QStringLiteral("destination"), message_destination(message)},
                                           {QStringLiteral("payload"), payload}});

    const QString destination = message_destination(message);
    auto ignore = [&](const char* why) {
        _log.write(QStringLiteral("ignored"), {{QStringLiteral("connection"), from->id()},
                                               {QStringLiteral("namespace"), name_space},
                                               {QStringLiteral("reason"), QString::fromLatin1(why)}});
    };

    if (name_space == cast_ns::connection) {
        on_connection_message(from, message);
    } else if (name_space == cast_ns::heartbeat) {
        if (message_type(payload) == QLatin1String("PING") && !_options.no_heartbeat)
            reply(from, message, {{QStringLiteral("type"), QStringLiteral("PONG")}});
    } else if (name_space == cast_ns::receiver) {
        // Like a real receiver, nothing is answered on a channel the sender has
        // not opened with CONNECT.
        if (destination != cast_ns::platform_receiver_id)
            ignore("receiver messages go to receiver-0");
        else if (!from->has_channel(destination))
            ignore("no CONNECT to receiver-0 on this connection");
        else
            on_receiver_message(from, message, payload);
    } else if (name_space == cast_ns::media) {
        if (!_app || destination != _app->transport_id)
            ignore("media messages go to the running application's transport id");
        else if (!from->has_channel(destination))
            ignore("no CONNECT to the application's transport id on this connection");
        else
            on_media_message(from, message, payload);
    } else {
        ignore("unknown namespace");
    }
}

void ReceiverDevice::on_connection_message(const ConnectionPtr& from, const CastMessage& message)
{
    const QString type = message_type(read_json_payload(message));
    const QString destination = message_destination(message);
    if (type == QLatin1String("CLOSE")) {
        from->close_channel(destination);
        return;
    }
    if (type != QLatin1String("CONNECT"))
        return;
    from->open_channel(destination);
    const bool first = !from->saw_connect;
    if (first)
        from->sender_id = message_source(message);
    from->saw_connect = true;
    if (_options.drop_after_connect) {
        from->close(QStringLiteral("dropped after CONNECT"));
        return;
    }
    if (_options.garbage_frame && first) {
        // A length that fits, followed by bytes that are no protobuf message:
        // an over-long varint as the first field key.
        std::string garbage("\x00\x00\x00\x10", 4);
        garbage.append(16, '\xff');
        from->send_raw(std::move(garbage));
        _log.write(QStringLiteral("garbage"), {{QStringLiteral("connection"), from->id()}});
    }
}

void ReceiverDevice::reply(const ConnectionPtr& to, const CastMessage& request, const QJsonObject& payload)
{
    to->send(
        make_json_message(message_destination(request), message_source(request), message_namespace(request), payload));
}

QJsonObject ReceiverDevice::receiver_status(const QJsonValue& request_id) const
{
    QJsonArray applications;
    if (_app) {
        applications.append(QJsonObject{
            {QStringLiteral("appId"), cast_ns::default_media_receiver_app_id},
            {QStringLiteral("displayName"), media_receiver_name},
            {QStringLiteral("sessionId"), _app->session_id},
            {QStringLiteral("transportId"), _app->transport_id},
            {QStringLiteral("statusText"), QStringLiteral("Ready To Cast")},
            {QStringLiteral("isIdleScreen"), false},
            {QStringLiteral("namespaces"), QJsonArray{QJsonObject{{QStringLiteral("name"), cast_ns::media}}}},
        });
    }
    if (_other_app_id) {
        applications.append(QJsonObject{
            {QStringLiteral("appId"), *_other_app_id},
            {QStringLiteral("displayName"), QStringLiteral("Another App")},
            {QStringLiteral("sessionId"), QStringLiteral("other-session")},
            {QStringLiteral("transportId"), QStringLiteral("other-transport")},
            {QStringLiteral("isIdleScreen"), false},
        });
    }
    QJsonObject status{{QStringLiteral("applications"), applications},
                       {QStringLiteral("isActiveInput"), true},
                       {QStringLiteral("isStandBy"), false}};
    if (_volume_reported) {
        status.insert(QStringLiteral("volume"),
                      QJsonObject{{QStringLiteral("controlType"), QStringLiteral("attenuation")},
                                  {QStringLiteral("level"), _volume_level},
                                  {QStringLiteral("muted"), _muted},
                                  {QStringLiteral("stepInterval"), 0.05}});
    }
    QJsonObject payload = typed("RECEIVER_STATUS", request_id);
    payload.insert(QStringLiteral("status"), status);
    return payload;
}

void ReceiverDevice::broadcast_receiver_status(const ConnectionPtr& asker, const CastMessage& request,
                                               const QJsonValue& request_id)
{
    reply(asker, request, receiver_status(request_id));
    // Every other sender hears of the change too, as unsolicited status.
    for (const auto& weak : _connections) {
        auto other = weak.lock();
        if (!other || other == asker || !other->is_open())
            continue;
        other->send(make_json_message(cast_ns::platform_receiver_id, QStringLiteral("*"), cast_ns::receiver,
                                      receiver_status(0)));
    }
}

void ReceiverDevice::on_receiver_message(const ConnectionPtr& from, const CastMessage& message,
                                         const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const QJsonValue request_id = payload.value(QStringLiteral("requestId"));
    // Statuses are made as they go out: a late one tells the state of the
    // moment it is sent, as a TV that has just woken would.
    auto answer = [&](const QJsonObject& fixed) {
        send_when_awake([this, from, message, fixed] { reply(from, message, fixed); });
    };
    auto tell_every_sender = [&] {
        send_when_awake([this, from, message, request_id] { broadcast_receiver_status(from, message, request_id); });
    };
    if (type == QLatin1String("GET_STATUS")) {
        send_when_awake([this, from, message, request_id] { reply(from, message, receiver_status(request_id)); });
    } else if (type == QLatin1String("LAUNCH")) {
        if (payload.value(QStringLiteral("appId")).toString() != cast_ns::default_media_receiver_app_id) {
            QJsonObject error = typed("LAUNCH_ERROR", request_id);
            error.insert(QStringLiteral("reason"), QStringLiteral("NOT_FOUND"));
            answer(error);
            return;
        }
        if (_ignore_launch) {
            _log.write(QStringLiteral("ignored"),
                       {{QStringLiteral("connection"), from->id()},
                        {QStringLiteral("namespace"), cast_ns::receiver},
                        {QStringLiteral("reason"), QStringLiteral("LAUNCH ignored by a fault switch")}});
            return;
        }
        // The app starts as its answer goes out: a sender cannot reach it, or
        // see it in a status, any sooner.
        send_when_awake([this, from, message, request_id] { launch(from, message, request_id); });
    } else if (type == QLatin1String("STOP")) {
        if (!_app || payload.value(QStringLiteral("sessionId")).toString() != _app->session_id) {
            answer(invalid_request(request_id, "INVALID_SESSION_ID"));
            return;
        }
        _app.reset();
        _media.reset();
        tell_every_sender();
    } else if (type == QLatin1String("SET_VOLUME")) {
        const QJsonObject volume = payload.value(QStringLiteral("volume")).toObject();
        const QJsonValue level = volume.value(QStringLiteral("level"));
        const QJsonValue muted = volume.value(QStringLiteral("muted"));
        if ((!level.isUndefined() && (!level.isDouble() || level.toDouble() < 0 || level.toDouble() > 1)) ||
            (!muted.isUndefined() && !muted.isBool()) || (level.isUndefined() && muted.isUndefined())) {
            answer(invalid_request(request_id, "INVALID_PARAMS"));
            return;
        }
        if (level.isDouble()) {
            _volume_level = level.toDouble();
            _volume_reported = true;
        }
        if (muted.isBool())
            _muted = muted.toBool();
        tell_every_sender();
    } else {
        answer(invalid_request(request_id, "INVALID_COMMAND"));
    }
}

void ReceiverDevice::launch(const ConnectionPtr& from, const CastMessage& request, const QJsonValue& request_id)
{
    ++_launches;
    _other_app_id.reset();
    _app = Application{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("web-%1").arg(_launches)};
    _media.reset();
    _log.write(QStringLiteral("launch"), {{QStringLiteral("transport_id"), _app->transport_id}});
    broadcast_receiver_status(from, request, request_id);
}

double ReceiverDevice::position() const
{
    if (!_media)
        return 0;
    double seconds = _media->position_at_mark;
    if (_media->player_state == QLatin1String("PLAYING"))
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - _media->mark).count();
    if (_options.duration)
        seconds = std::min(seconds, *_options.duration);
    return std::max(0.0, seconds);
}

void ReceiverDevice::mark_clock()
{
    _media->position_at_mark = position();
    _media->mark = std::chrono::steady_clock::now();
}

void ReceiverDevice::set_position(double seconds)
{
    _media->position_at_mark = std::max(0.0, _options.duration ? std::min(seconds, *_options.duration) : seconds);
    _media->mark = std::chrono::steady_clock::now();
}

QJsonObject ReceiverDevice::media_status(const QJsonValue& request_id, const std::optional<QString>& idle_reason) const
{
    QJsonArray entries;
    if (_media) {
        QJsonObject entry{
            {QStringLiteral("mediaSessionId"), _media->id},
            {QStringLiteral("playbackRate"), 1},
            {QStringLiteral("playerState"), idle_reason ? QStringLiteral("IDLE") : _media->player_state},
            {QStringLiteral("currentTime"), position()},
            {QStringLiteral("supportedMediaCommands"), 12303},
            {QStringLiteral("volume"), QJsonObject{{QStringLiteral("level"), 1}, {QStringLiteral("muted"), false}}},
            {QStringLiteral("activeTrackIds"), _media->active_track_ids},
            {QStringLiteral("media"), _media->media},
            {QStringLiteral("currentItemId"), 1}};
        if (idle_reason)
            entry.insert(QStringLiteral("idleReason"), *idle_reason);
        entries.append(entry);
    }
    QJsonObject payload = typed("MEDIA_STATUS", request_id);
    payload.insert(QStringLiteral("status"), entries);
    return payload;
}

void ReceiverDevice::on_media_message(const ConnectionPtr& from, const CastMessage& message, const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const QJsonValue request_id = payload.value(QStringLiteral("requestId"));
    if (type == QLatin1String("GET_STATUS")) {
        reply(from, message, media_status(request_id));
        return;
    }
    if (type == QLatin1String("LOAD") && _ignore_load) {
        _log.write(QStringLiteral("ignored"),
                   {{QStringLiteral("connection"), from->id()},
                    {QStringLiteral("namespace"), cast_ns::media},
                    {QStringLiteral("reason"), QStringLiteral("LOAD ignored by a fault switch")}});
        return;
    }
    if (type == QLatin1String("LOAD") && _stall_load) {
        // The player takes the movie and then waits for data for ever.
        MediaSession session;
        session.id = ++_media_sessions;
        session.media = payload.value(QStringLiteral("media")).toObject();
        session.player_state = QStringLiteral("BUFFERING");
        _media = session;
        set_position(0);
        _log.write(QStringLiteral("load"), {{QStringLiteral("ok"), true},
                                            {QStringLiteral("media_session_id"), session.id},
                                            {QStringLiteral("stalled"), true}});
        broadcast_media_status();
        return;
    }
    if (type == QLatin1String("LOAD")) {
        asio::co_spawn(_executor, load(from, message, payload), asio::detached);
        return;
    }
    static const QStringList session_commands{QStringLiteral("PLAY"), QStringLiteral("PAUSE"), QStringLiteral("SEEK"),
                                              QStringLiteral("STOP"), QStringLiteral("EDIT_TRACKS_INFO")};
    if (!session_commands.contains(type)) {
        reply(from, message, invalid_request(request_id, "INVALID_COMMAND"));
        return;
    }
    const QJsonValue session = payload.value(QStringLiteral("mediaSessionId"));
    if (!_media || !session.isDouble() || session.toInt() != _media->id) {
        reply(from, message, invalid_request(request_id, "INVALID_MEDIA_SESSION_ID"));
        return;
    }
    if (type == QLatin1String("PLAY") || type == QLatin1String("PAUSE")) {
        mark_clock();
        _media->player_state = type == QLatin1String("PLAY") ? QStringLiteral("PLAYING") : QStringLiteral("PAUSED");
    } else if (type == QLatin1String("SEEK")) {
        const QJsonValue target = payload.value(QStringLiteral("currentTime"));
        if (!target.isDouble()) {
            reply(from, message, invalid_request(request_id, "INVALID_PARAMS"));
            return;
        }
        set_position(target.toDouble());
        const QString resume = payload.value(QStringLiteral("resumeState")).toString();
        if (resume == QLatin1String("PLAYBACK_START"))
            _media->player_state = QStringLiteral("PLAYING");
        else if (resume == QLatin1String("PLAYBACK_PAUSE"))
            _media->player_state = QStringLiteral("PAUSED");
    } else if (type == QLatin1String("EDIT_TRACKS_INFO")) {
        const QJsonValue ids = payload.value(QStringLiteral("activeTrackIds"));
        if (ids.isArray())
            _media->active_track_ids = ids.toArray();
    } else {  // STOP
        const QJsonObject last = media_status(request_id, QStringLiteral("CANCELLED"));
        _media.reset();
        reply(from, message, last);
        return;
    }
    reply(from, message, media_status(request_id));
}

asio::awaitable<FetchResult> ReceiverDevice::fetch(QString purpose, FetchRequest request)
{
    FetchResult result = co_await http_fetch(std::move(request));
    QJsonObject fields = result.to_json();
    fields.insert(QStringLiteral("purpose"), purpose);
    _log.write(QStringLiteral("fetch"), fields);
    co_return result;
}

asio::awaitable<void> ReceiverDevice::load(ConnectionPtr from, CastMessage message, QJsonObject payload)
{
    const int ticket = ++_loads_started;
    const QJsonValue request_id = payload.value(QStringLiteral("requestId"));
    const QJsonObject media = payload.value(QStringLiteral("media")).toObject();
    const QString content_id = media.value(QStringLiteral("contentId")).toString();
    const QString content_type = media.value(QStringLiteral("contentType")).toString();
    const auto whole_file = std::optional<QString>(QStringLiteral("bytes=0-"));

    const bool hls = is_hls(content_id, content_type);
    // The start of an HLS stream as fetched (initialisation section and
    // first segment), for the decoders to look at.
    QByteArray stream_start;
    QString refusal;
    std::optional<QString> decoding_fails;
    try {
        if (content_id.isEmpty())
            throw LoadRefused("LOAD without media.contentId");
        if (hls) {
            // A player reads the playlist, follows a master playlist to its
            // first variant, then starts with the first segment; scripts
            // fetch all of it, so each answer needs CORS headers.
            QUrl playlist_url(content_id);
            for (int depth = 0;; ++depth) {
                const FetchRequest playlist_request{playlist_url, std::nullopt, 64 * 1024, true};
                const FetchResult playlist = co_await fetch(QStringLiteral("playlist"), playlist_request);
                if (!playlist.ok())
                    throw LoadRefused("playlist fetch failed");
                if (!playlist.cors())
                    throw LoadRefused("playlist without Access-Control-Allow-Origin");
                const auto start = read_hls_playlist_start(playlist.body);
                if (!start)
                    throw LoadRefused("not an HLS playlist, or it lists nothing");
                const QUrl next = playlist_url.resolved(QUrl(start->first_uri));
                if (start->is_master && depth == 0) {
                    playlist_url = next;
                    continue;
                }
                if (start->is_master)
                    throw LoadRefused("master playlist names another master playlist");
                if (!start->map_uri.isEmpty()) {
                    const FetchRequest init_request{playlist_url.resolved(QUrl(start->map_uri)), std::nullopt,
                                                    256 * 1024, true};
                    const FetchResult init = co_await fetch(QStringLiteral("init"), init_request);
                    if (!init.ok())
                        throw LoadRefused("initialisation section fetch failed");
                    if (!init.cors())
                        throw LoadRefused("initialisation section without Access-Control-Allow-Origin");
                    stream_start = init.body;
                }
                const FetchRequest segment_request{next, whole_file, 256 * 1024, true};
                const FetchResult segment = co_await fetch(QStringLiteral("segment"), segment_request);
                if (!segment.ok())
                    throw LoadRefused("first segment fetch failed");
                if (!segment.cors())
                    throw LoadRefused("segment without Access-Control-Allow-Origin");
                stream_start += segment.body;
                break;
            }
        } else {
            // The video element reads the file itself: no CORS needed.
            const FetchRequest file_request{QUrl(content_id), whole_file, 256 * 1024, false};
            const FetchResult file = co_await fetch(QStringLiteral("media"), file_request);
            if (!file.ok())
                throw LoadRefused("media fetch failed");
        }
        for (const QJsonValue& value : media.value(QStringLiteral("tracks")).toArray()) {
            const QJsonObject track = value.toObject();
            if (track.value(QStringLiteral("type")).toString() != QLatin1String("TEXT"))
                continue;
            const FetchRequest text_request{QUrl(track.value(QStringLiteral("trackContentId")).toString()),
                                            std::nullopt, 256 * 1024, false};
            const FetchResult text = co_await fetch(QStringLiteral("subtitle"), text_request);
            if (!text.ok())
                throw LoadRefused("subtitle fetch failed");
            if (!text.cors())
                throw LoadRefused("subtitle without Access-Control-Allow-Origin");
        }
        // A video element that cannot decode the file fails the load; the
        // HLS player has taken the playlist by then and starts, and its
        // decoder fails a moment later.
        // Named, not a temporary: GCC 12 destroys a conditional's temporary
        // in a co_await expression twice.
        const QString probe_url = hls ? QString() : content_id;
        const DecodeVerdict verdict = co_await judge_media(probe_url, stream_start);
        if (!verdict.ok && !hls)
            throw LoadRefused("cannot decode: " + verdict.reason.toStdString());
        if (!verdict.ok)
            decoding_fails = verdict.reason;
    } catch (const LoadRefused& error) {
        refusal = QString::fromUtf8(error.what());
    }

    if (ticket != _loads_started) {
        _log.write(QStringLiteral("load"),
                   {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), QStringLiteral("superseded")}});
        reply(from, message, typed("LOAD_CANCELLED", request_id));
        co_return;
    }
    if (!refusal.isEmpty()) {
        _log.write(QStringLiteral("load"), {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), refusal}});
        reply(from, message, typed("LOAD_FAILED", request_id));
        co_return;
    }

    MediaSession session;
    session.id = ++_media_sessions;
    session.media = media;
    if (_options.duration)
        session.media.insert(QStringLiteral("duration"), *_options.duration);
    else
        session.media.remove(QStringLiteral("duration"));
    session.active_track_ids = payload.value(QStringLiteral("activeTrackIds")).toArray();
    const bool autoplay = payload.value(QStringLiteral("autoplay")).toBool(true);
    session.player_state = autoplay ? QStringLiteral("PLAYING") : QStringLiteral("PAUSED");
    _media = session;
    set_position(payload.value(QStringLiteral("currentTime")).toDouble(0));
    _log.write(QStringLiteral("load"),
               {{QStringLiteral("ok"), true}, {QStringLiteral("media_session_id"), session.id}});
    reply(from, message, media_status(request_id));
    if (decoding_fails)
        asio::co_spawn(_executor, fail_playback_soon(session.id), asio::detached);
}

asio::awaitable<void> ReceiverDevice::fail_playback_soon(int media_session_id)
{
    asio::steady_timer timer(_executor);
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    // Not when the sender has stopped it or loaded something else meanwhile.
    if (_media && _media->id == media_session_id)
        end_media(QStringLiteral("ERROR"));
}

asio::awaitable<DecodeVerdict> ReceiverDevice::judge_media(QString url, QByteArray bytes)
{
    if (_decodes == DecoderSet::any)
        co_return DecodeVerdict{};
    auto unjudged = [this](const QString& reason) {
        _log.write(
            QStringLiteral("decode"),
            {{QStringLiteral("ok"), true}, {QStringLiteral("judged"), false}, {QStringLiteral("reason"), reason}});
        return DecodeVerdict{};
    };
    if (!_ffprobe)
        co_return unjudged(QStringLiteral("no ffprobe on the search path; the decoder model is off"));
    QTemporaryFile file;
    if (url.isEmpty() && (!file.open() || file.write(bytes) != bytes.size() || !file.flush()))
        co_return unjudged(QStringLiteral("cannot write the fetched stream start for ffprobe"));
    const QString input = url.isEmpty() ? file.fileName() : url;
    const ProbeOutcome outcome = co_await async_probe(_probe_pool, _executor, *_ffprobe, input, asio::use_awaitable);
    // What ffprobe cannot read is not judged: tests serve stand-in bytes,
    // and the model refuses only what it knows a TV lacks.
    if (!outcome.error.isEmpty())
        co_return unjudged(outcome.error);
    const DecodeVerdict verdict = judge_decoding(outcome.facts, _decodes);
    QJsonObject fields = outcome.facts.to_json();
    fields.insert(QStringLiteral("ok"), verdict.ok);
    fields.insert(QStringLiteral("judged"), true);
    if (!verdict.ok)
        fields.insert(QStringLiteral("reason"), verdict.reason);
    _log.write(QStringLiteral("decode"), fields);
    co_return verdict;
}

}  // namespace reelhome::sim
