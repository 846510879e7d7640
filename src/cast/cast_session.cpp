#include "cast/cast_session.h"

#include "base/operation_cancelled.h"
#include "base/seconds_to_duration.h"
#include "cast/cast_json.h"
#include "cast/cast_messages.h"
#include "cast/cast_namespaces.h"
#include "cast/cast_tls.h"
#include "cast/media_refused.h"

#include <QJsonArray>
#include <QUrl>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <stdexcept>

namespace reelhome {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

asio::ssl::context make_tls_context()
{
    asio::ssl::context context(asio::ssl::context::tls_client);
    configure_cast_client_tls(context);
    return context;
}

}  // namespace

CastSession::CastSession(QString host, std::uint16_t port, CastSessionTiming timing)
    : _host(std::move(host)),
      _port(port),
      _timing(timing),
      _work(asio::make_work_guard(_io)),
      _tls(make_tls_context()),
      _stream(_io, _tls),
      _resolver(_io),
      _connect_timer(_io),
      _heartbeat_timer(_io)
{
    asio::post(_io, [this] { start_connect(); });
    _thread = std::thread([this] { _io.run(); });
}

CastSession::~CastSession()
{
    asio::post(_io, [this] { end("The connection to the Cast device was closed"); });
    shut_down_thread();
}

void CastSession::shut_down_thread()
{
    if (!_thread.joinable())
        return;
    _work.reset();
    _io.stop();
    _thread.join();
}

// ---- caller side -----------------------------------------------------------

void CastSession::wait_ready(double timeout, StopToken stop)
{
    std::unique_lock lock(_mutex);
    wait_for_or_stop(_changed, lock, stop, seconds_to_duration(timeout), [this] { return _ready || _ended; });
    if (_ready)
        return;
    if (stop.stop_requested())
        throw OperationCancelled();
    // A TV that never answers is as unreachable as one that refuses.
    throw std::runtime_error(
        "Could not connect to the Cast device: " +
        (_ended ? _error.value_or("the connection was closed") : std::string("the device did not answer in time")));
}

void CastSession::disconnect(double timeout)
{
    asio::post(_io, [this] {
        if (_closed)
            return;
        _closing = true;
        if (_receiver_seen) {
            if (_transport_id)
                send(cast_ns::connection, *_transport_id, {{"type", "CLOSE"}});
            send(cast_ns::connection, cast_ns::platform_receiver_id, {{"type", "CLOSE"}});
        }
        if (!_writing)
            end({});
    });
    {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, seconds_to_duration(timeout), [this] { return _ended; });
    }
    asio::post(_io, [this] { end({}); });
    shut_down_thread();
}

bool CastSession::ended() const
{
    std::lock_guard lock(_mutex);
    return _ended;
}

QString CastSession::peer_address() const
{
    std::lock_guard lock(_mutex);
    return _peer_address;
}

std::optional<std::string> CastSession::error() const
{
    std::lock_guard lock(_mutex);
    return _error;
}

void CastSession::disable_subtitles()
{
    asio::post(_io, [this] { media_command("EDIT_TRACKS_INFO", {{"activeTrackIds", QJsonArray{}}}); });
}

void CastSession::stop()
{
    asio::post(_io, [this] {
        if (_pending_load)
            withdraw_load(_pending_load->generation);
        else if (_load_request_id)
            withdraw_load(_sent_load_generation);
        media_command("STOP");
    });
}

void CastSession::play()
{
    asio::post(_io, [this] { media_command("PLAY"); });
}

void CastSession::pause()
{
    asio::post(_io, [this] { media_command("PAUSE"); });
}

void CastSession::seek(double seconds)
{
    asio::post(_io, [this, seconds] { media_command("SEEK", {{"currentTime", seconds}}); });
}

void CastSession::set_volume(double level)
{
    asio::post(_io, [this, level] {
        if (!_closed)
            send_request(cast_ns::receiver, cast_ns::platform_receiver_id,
                         {{"type", "SET_VOLUME"}, {"volume", QJsonObject{{"level", level}}}});
    });
}

std::uint64_t CastSession::load(const QString& url, const QString& content_type, const LoadOptions& options)
{
    PendingLoad load{0, url, content_type, options};
    {
        std::lock_guard lock(_mutex);
        if (_ended)
            throw std::runtime_error("The Cast device is no longer connected: " +
                                     _error.value_or("the connection was closed"));
        load.generation = ++_load_generation;
        _load_state = LoadState::pending;
        _load_error.clear();
        // Whatever ended the last movie is no longer news once a new one goes out.
        _ended_reason.reset();
        _media_app_closed = false;
    }
    const std::uint64_t number = load.generation;
    asio::post(_io, [this, load = std::move(load)]() mutable {
        _pending_load = std::move(load);
        advance_load();
    });
    return number;
}

void CastSession::block_until_active(std::uint64_t load, double timeout, StopToken stop)
{
    std::unique_lock lock(_mutex);
    wait_for_or_stop(_changed, lock, stop, seconds_to_duration(timeout),
                     [this, load] { return _load_generation != load || _load_state != LoadState::pending || _ended; });
    // Whatever the state says now is about a newer load; this one was
    // replaced by it and is nobody's concern any more.
    if (_load_generation != load)
        throw OperationCancelled();
    if (_load_state == LoadState::active)
        return;
    // Whoever cancelled also decides what is said; a failure met on the way
    // out (the stop that withdrew the load, say) is no news to anyone.
    if (stop.stop_requested()) {
        const bool pending = _load_state == LoadState::pending;
        _load_state = LoadState::none;
        lock.unlock();
        if (pending)
            asio::post(_io, [this, load] { withdraw_load(load); });
        throw OperationCancelled();
    }
    if (_load_state == LoadState::refused)
        throw MediaRefused(_load_error);
    if (_load_state == LoadState::failed)
        throw std::runtime_error(_load_error);
    if (_ended)
        throw std::runtime_error("Lost the Cast device while loading the movie: " +
                                 _error.value_or("the connection was closed"));
    // Neither an answer nor a media session came: the TV is not playing, and
    // saying otherwise would leave the user looking at a blank screen.
    const std::uint64_t generation = load;
    std::string message;
    if (_load_sent_generation != generation) {
        message = "The TV did not open its media player. Try again; if it keeps happening, restart the TV.";
    } else {
        message =
            "The TV did not start the movie. Check that it can reach this computer \u2014 a firewall "
            "may be blocking the media server's port";
        if (_load_port > 0)
            message += " (" + std::to_string(_load_port) + ")";
        message += ".";
    }
    _load_state = LoadState::failed;
    _load_error = message;
    lock.unlock();
    asio::post(_io, [this, generation] { withdraw_load(generation); });
    throw std::runtime_error(message);
}

MediaStatusSnapshot estimated_media_status(const MediaStatusSnapshot& reported,
                                           std::chrono::steady_clock::duration elapsed)
{
    MediaStatusSnapshot estimate = reported;
    if (reported.player_state != QLatin1String("PLAYING") || !reported.current_time || elapsed.count() <= 0)
        return estimate;
    double position = *reported.current_time + std::chrono::duration<double>(elapsed).count();
    if (reported.duration && *reported.duration > 0)
        position = std::min(position, *reported.duration);
    estimate.current_time = position;
    return estimate;
}

std::optional<MediaStatusSnapshot> CastSession::media_status() const
{
    std::lock_guard lock(_mutex);
    if (!_media)
        return _media;
    // Once the connection has ended nothing plays on for us to follow.
    MediaStatusSnapshot snapshot =
        _ended ? *_media : estimated_media_status(*_media, Clock::now() - _media_received_at);
    snapshot.idle_reason = _ended_reason;
    return snapshot;
}

std::optional<DeviceStatusSnapshot> CastSession::device_status() const
{
    std::lock_guard lock(_mutex);
    const bool lost = _ended && _error.has_value();
    if (!_device && !lost && !_media_app_closed)
        return std::nullopt;
    DeviceStatusSnapshot snapshot = _device.value_or(DeviceStatusSnapshot{});
    snapshot.media_app_closed = _media_app_closed;
    snapshot.connection_lost = lost;
    return snapshot;
}

// ---- network thread ----------------------------------------------------------

void CastSession::start_connect()
{
    _connect_timer.expires_after(_timing.connect_limit);
    _connect_timer.async_wait([this](error_code ec) {
        if (!ec && !_receiver_seen)
            end("the device did not answer in time");
    });
    _resolver.async_resolve(
        _host.toStdString(), std::to_string(_port), [this](error_code ec, tcp::resolver::results_type results) {
            if (_closed)
                return;
            if (ec)
                return end(ec.message());
            asio::async_connect(_stream.lowest_layer(), results, [this](error_code ec, const tcp::endpoint& peer) {
                if (_closed)
                    return;
                if (ec)
                    return end(ec.message());
                {
                    auto address = peer.address();
                    if (address.is_v6() && address.to_v6().is_v4_mapped())
                        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
                    std::lock_guard lock(_mutex);
                    _peer_address = QString::fromStdString(address.to_string());
                }
                _stream.async_handshake(asio::ssl::stream_base::client, [this](error_code ec) {
                    if (_closed)
                        return;
                    if (ec)
                        return end("TLS handshake failed: " + ec.message());
                    on_ready_to_talk();
                });
            });
        });
}

void CastSession::on_ready_to_talk()
{
    _last_heard = Clock::now();
    send(cast_ns::connection, cast_ns::platform_receiver_id, {{"type", "CONNECT"}});
    send_request(cast_ns::receiver, cast_ns::platform_receiver_id, {{"type", "GET_STATUS"}});
    read_more();
    schedule_heartbeat();
}

void CastSession::read_more()
{
    _stream.async_read_some(asio::buffer(_read_buffer), [this](error_code ec, std::size_t n) {
        if (_closed)
            return;
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            return end("the device closed the connection");
        if (ec)
            return end("the connection was lost (" + ec.message() + ")");
        _last_heard = Clock::now();
        try {
            for (const CastMessage& message : _decoder.feed(std::string_view(_read_buffer.data(), n))) {
                handle_message(message);
                if (_closed)
                    return;
            }
        } catch (const std::exception& e) {
            // Anything malformed leaves the stream in an unknown state; the
            // only safe answer is to drop the connection.
            return end(e.what());
        }
        read_more();
    });
}

void CastSession::handle_message(const CastMessage& message)
{
    const QString name_space = message_namespace(message);
    if (name_space != cast_ns::heartbeat && name_space != cast_ns::receiver && name_space != cast_ns::media &&
        name_space != cast_ns::connection)
        return;
    const QJsonObject payload = read_json_payload(message);
    if (name_space == cast_ns::heartbeat)
        handle_heartbeat(message, payload);
    else if (name_space == cast_ns::receiver)
        handle_receiver(payload);
    else if (name_space == cast_ns::media)
        handle_media(payload);
    else
        handle_connection(message, payload);
}

void CastSession::handle_heartbeat(const CastMessage& message, const QJsonObject& payload)
{
    if (message_type(payload) == QLatin1String("PING"))
        send(cast_ns::heartbeat, message_source(message), {{"type", "PONG"}});
}

void CastSession::handle_connection(const CastMessage& message, const QJsonObject& payload)
{
    if (message_type(payload) != QLatin1String("CLOSE"))
        return;
    const QString source = message_source(message);
    if (source == cast_ns::platform_receiver_id)
        return end("the device closed the connection");
    if (_transport_id && source == *_transport_id) {
        _transport_id.reset();
        lose_media_app();
    }
}

void CastSession::set_end_listener(std::function<void()> listener)
{
    std::lock_guard lock(_mutex);
    _end_listener = std::move(listener);
}

void CastSession::lose_media_app()
{
    _media_session_id.reset();
    _loaded_session.reset();
    if (_load_request_id) {
        _load_request_id.reset();
        finish_load(_sent_load_generation, LoadState::failed,
                    "The TV closed its media player while loading the movie. Try again.");
    }
    {
        std::lock_guard lock(_mutex);
        _media_app_closed = true;
        // Nothing of ours plays there any more; the last position stays shown.
        if (_media) {
            *_media = estimated_media_status(*_media, Clock::now() - _media_received_at);
            _media->player_state = QStringLiteral("IDLE");
            _media_received_at = Clock::now();
        }
    }
    _changed.notify_all();
}

void CastSession::withdraw_load(std::uint64_t generation)
{
    if (_pending_load && _pending_load->generation == generation) {
        // Not sent yet: the LAUNCH answer will find nothing to send.
        _pending_load.reset();
    } else if (_load_request_id && _sent_load_generation == generation) {
        _withdrawn_load_request = _load_request_id;
        _session_at_withdrawal = _session_at_load;
        _load_request_id.reset();
    } else if (_sent_load_generation == generation && !_load_request_id && _loaded_session &&
               _media_session_id == _loaded_session) {
        // Answered in the moment the waiter gave up: it plays, unwanted.
        send_stop(*_loaded_session);
    }
    finish_load(generation, LoadState::failed, "The movie was stopped before the TV started it.");
    // A LAUNCH that was never answered must not stop the next load from
    // asking again.
    if (!_pending_load)
        _launch_request_id.reset();
}

void CastSession::send_stop(qint64 media_session)
{
    if (_closed || !_transport_id)
        return;
    send_request(cast_ns::media, *_transport_id, {{"type", "STOP"}, {"mediaSessionId", media_session}});
}

void CastSession::handle_receiver(const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const std::optional<qint64> request_id = reply_request_id(payload);
    if (type == QLatin1String("RECEIVER_STATUS")) {
        const ReceiverStatus status = parse_receiver_status(payload, cast_ns::default_media_receiver_app_id);
        if (status.media_transport_id != _transport_id) {
            const bool had_app = _transport_id.has_value();
            _transport_id = status.media_transport_id;
            if (had_app)
                lose_media_app();
            _media_session_id.reset();
            if (_transport_id) {
                send(cast_ns::connection, *_transport_id, {{"type", "CONNECT"}});
                send_request(cast_ns::media, *_transport_id, {{"type", "GET_STATUS"}});
            }
        }
        if (!_receiver_seen) {
            _receiver_seen = true;
            _connect_timer.cancel();
        }
        {
            std::lock_guard lock(_mutex);
            _device = status.device;
            _ready = true;
        }
        _changed.notify_all();
        advance_load();
    } else if ((type == QLatin1String("LAUNCH_ERROR") || type == QLatin1String("INVALID_REQUEST")) &&
               _launch_request_id && request_id == _launch_request_id) {
        _launch_request_id.reset();
        if (_pending_load) {
            finish_load(_pending_load->generation, LoadState::failed,
                        "The Cast device could not start its media player (" + type.toStdString() + ")");
            _pending_load.reset();
        }
    }
}

void CastSession::handle_media(const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const std::optional<qint64> request_id = reply_request_id(payload);
    const bool answers_load = _load_request_id && request_id == _load_request_id;
    const bool answers_withdrawn = _withdrawn_load_request && request_id == _withdrawn_load_request;
    if (type == QLatin1String("MEDIA_STATUS")) {
        const std::optional<MediaStatusEntry> entry = parse_media_status(payload);
        const std::optional<qint64> previous_session = _media_session_id;
        // Statuses of the media that was playing when the LOAD went out keep
        // arriving for a while, and replies to other requests may describe
        // it; only the answer to the LOAD, or a new session announced to
        // everyone, tells of the movie we sent.
        const bool unsolicited = !request_id || *request_id == 0;
        // A withdrawn LOAD that the TV carried out all the same is stopped
        // as soon as its session is known.
        std::optional<qint64> unwanted_session;
        if (_withdrawn_load_request && entry &&
            (answers_withdrawn || (unsolicited && entry->media_session_id != _session_at_withdrawal))) {
            _withdrawn_load_request.reset();
            if (entry->snapshot.player_state != QLatin1String("IDLE"))
                unwanted_session = entry->media_session_id;
        }
        const bool new_session_for_load =
            _load_request_id && entry && entry->media_session_id != _session_at_load && (answers_load || unsolicited);
        if (new_session_for_load || (answers_load && entry))
            _loaded_session = entry->media_session_id;
        const bool our_movie_ended =
            entry && !_load_request_id && _loaded_session && entry->media_session_id == *_loaded_session &&
            entry->snapshot.player_state == QLatin1String("IDLE") && entry->snapshot.idle_reason;
        {
            std::lock_guard lock(_mutex);
            if (entry) {
                MediaStatusSnapshot snapshot = entry->snapshot;
                snapshot.idle_reason.reset();
                // Receivers describe the media only when it changes; keep the
                // duration for the same session until they do.
                if (!entry->has_media && previous_session == entry->media_session_id && _media)
                    snapshot.duration = _media->duration;
                _media = snapshot;
                _media_received_at = Clock::now();
            } else if (_media) {
                _media = MediaStatusSnapshot{QStringLiteral("IDLE"), std::nullopt, std::nullopt};
            }
            if (our_movie_ended)
                _ended_reason = entry->snapshot.idle_reason;
        }
        _changed.notify_all();
        if (our_movie_ended) {
            std::function<void()> listener;
            {
                std::lock_guard lock(_mutex);
                listener = _end_listener;
            }
            if (listener)
                listener();
        }
        if (entry)
            _media_session_id = entry->media_session_id;
        else
            _media_session_id.reset();
        if (unwanted_session)
            send_stop(*unwanted_session);
        if (answers_load || new_session_for_load) {
            _load_request_id.reset();
            if (entry && entry->snapshot.player_state == QLatin1String("IDLE") &&
                entry->snapshot.idle_reason == QLatin1String("ERROR"))
                finish_load(_sent_load_generation, LoadState::refused,
                            "The TV could not play the movie: it could not fetch or decode it.");
            else
                finish_load(_sent_load_generation, LoadState::active);
        }
    } else if (answers_withdrawn) {
        _withdrawn_load_request.reset();
    } else if (answers_load &&
               (type == QLatin1String("LOAD_FAILED") || type == QLatin1String("LOAD_CANCELLED") ||
                type == QLatin1String("INVALID_REQUEST") || type == QLatin1String("INVALID_PLAYER_STATE"))) {
        _load_request_id.reset();
        // Only LOAD_FAILED speaks of the media; the others of the request.
        finish_load(_sent_load_generation,
                    type == QLatin1String("LOAD_FAILED") ? LoadState::refused : LoadState::failed,
                    "The Cast device could not load the movie (" + type.toStdString() + ")");
    }
}

void CastSession::advance_load()
{
    if (!_pending_load || !_receiver_seen || _closed)
        return;
    if (_transport_id) {
        const PendingLoad load = std::move(*_pending_load);
        _pending_load.reset();
        _launch_request_id.reset();
        _load_request_id = send_request(cast_ns::media, *_transport_id,
                                        build_load_request(0, load.url, load.content_type, load.options));
        _sent_load_generation = load.generation;
        _session_at_load = _media_session_id;
        _loaded_session.reset();
        // This LOAD replaces whatever a withdrawn one started.
        _withdrawn_load_request.reset();
        {
            std::lock_guard lock(_mutex);
            _load_sent_generation = load.generation;
            _load_port = QUrl(load.url).port();
        }
        return;
    }
    // Whatever the device shows, the default media receiver has to run
    // before it accepts a LOAD.
    if (!_launch_request_id)
        _launch_request_id = send_request(cast_ns::receiver, cast_ns::platform_receiver_id,
                                          {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}});
}

void CastSession::media_command(const QString& type, QJsonObject extra)
{
    // Without a media session there is nothing to stop or change, and the
    // receiver would only answer with an error. A session that is not the
    // one our load made belongs to another sender, whose movie is not ours
    // to stop, move or pause.
    if (_closed || !_transport_id || !_media_session_id || _media_session_id != _loaded_session)
        return;
    extra["type"] = type;
    extra["mediaSessionId"] = *_media_session_id;
    send_request(cast_ns::media, *_transport_id, extra);
}

qint64 CastSession::send_request(const QString& name_space, const QString& destination, QJsonObject payload)
{
    const qint64 id = _next_request_id++;
    payload["requestId"] = id;
    send(name_space, destination, std::move(payload));
    return id;
}

void CastSession::send(const QString& name_space, const QString& destination, const QJsonObject& payload)
{
    if (_closed)
        return;
    try {
        _outbox.push_back(
            encode_frame(make_json_message(cast_ns::default_sender_id, destination, name_space, payload)));
    } catch (const FrameError& e) {
        return end(e.what());
    }
    write_next();
}

void CastSession::write_next()
{
    if (_writing || _outbox.empty() || _closed)
        return;
    _writing = true;
    asio::async_write(_stream, asio::buffer(_outbox.front()), [this](error_code ec, std::size_t) {
        _writing = false;
        if (_closed)
            return;
        if (ec)
            return end("the connection was lost (" + ec.message() + ")");
        _outbox.pop_front();
        if (_outbox.empty() && _closing)
            return end({});
        write_next();
    });
}

void CastSession::schedule_heartbeat()
{
    _heartbeat_timer.expires_after(std::min(_timing.ping_interval, _timing.silence_limit) / 2);
    _heartbeat_timer.async_wait([this](error_code ec) {
        if (ec || _closed)
            return;
        const auto quiet = Clock::now() - _last_heard;
        if (quiet >= _timing.silence_limit)
            return end("the device stopped responding");
        if (quiet >= _timing.ping_interval)
            send(cast_ns::heartbeat, cast_ns::platform_receiver_id, {{"type", "PING"}});
        refresh_media_status();
        schedule_heartbeat();
    });
}

void CastSession::refresh_media_status()
{
    const auto now = Clock::now();
    if (!_media_session_id || now - _last_media_refresh < _timing.media_refresh_interval)
        return;
    _last_media_refresh = now;
    media_command("GET_STATUS");
}

void CastSession::end(const std::string& error)
{
    if (_closed)
        return;
    _closed = true;
    error_code ignored;
    _connect_timer.cancel();
    _heartbeat_timer.cancel();
    _resolver.cancel();
    _stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    _stream.lowest_layer().close(ignored);
    _outbox.clear();
    _pending_load.reset();
    {
        std::lock_guard lock(_mutex);
        _ended = true;
        if (!error.empty() && !_error)
            _error = error;
    }
    _changed.notify_all();
}

void CastSession::finish_load(std::uint64_t generation, LoadState state, const std::string& error)
{
    {
        std::lock_guard lock(_mutex);
        if (generation != _load_generation || _load_state != LoadState::pending)
            return;
        _load_state = state;
        _load_error = error;
    }
    _changed.notify_all();
}

}  // namespace reelhome
