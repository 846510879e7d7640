#include "cast_session.h"

#include "cast_json.h"
#include "cast_messages.h"
#include "cast_namespaces.h"
#include "cast_tls.h"
#include "seconds_to_duration.h"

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
    : host_(std::move(host)),
      port_(port),
      timing_(timing),
      work_(asio::make_work_guard(io_)),
      tls_(make_tls_context()),
      stream_(io_, tls_),
      resolver_(io_),
      connect_timer_(io_),
      heartbeat_timer_(io_)
{
    asio::post(io_, [this] { start_connect(); });
    thread_ = std::thread([this] { io_.run(); });
}

CastSession::~CastSession()
{
    asio::post(io_, [this] { end("The connection to the Cast device was closed"); });
    shut_down_thread();
}

void CastSession::shut_down_thread()
{
    if (!thread_.joinable())
        return;
    work_.reset();
    io_.stop();
    thread_.join();
}

// ---- caller side -----------------------------------------------------------

void CastSession::wait_ready(double timeout)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, seconds_to_duration(timeout), [this] { return ready_ || ended_; });
    if (!ready_ && ended_)
        throw std::runtime_error("Could not connect to the Cast device: " +
                                 error_.value_or("the connection was closed"));
}

void CastSession::disconnect(double timeout)
{
    asio::post(io_, [this] {
        if (closed_)
            return;
        closing_ = true;
        if (receiver_seen_) {
            if (transport_id_)
                send(cast_ns::connection, *transport_id_, {{"type", "CLOSE"}});
            send(cast_ns::connection, cast_ns::platform_receiver_id, {{"type", "CLOSE"}});
        }
        if (!writing_)
            end({});
    });
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, seconds_to_duration(timeout), [this] { return ended_; });
    }
    asio::post(io_, [this] { end({}); });
    shut_down_thread();
}

bool CastSession::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

std::optional<std::string> CastSession::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void CastSession::disable_subtitles()
{
    asio::post(io_, [this] { media_command("EDIT_TRACKS_INFO", {{"activeTrackIds", QJsonArray{}}}); });
}

void CastSession::stop()
{
    asio::post(io_, [this] { media_command("STOP"); });
}

void CastSession::play()
{
    asio::post(io_, [this] { media_command("PLAY"); });
}

void CastSession::pause()
{
    asio::post(io_, [this] { media_command("PAUSE"); });
}

void CastSession::seek(double seconds)
{
    asio::post(io_, [this, seconds] { media_command("SEEK", {{"currentTime", seconds}}); });
}

void CastSession::set_volume(double level)
{
    asio::post(io_, [this, level] {
        if (!closed_)
            send_request(cast_ns::receiver, cast_ns::platform_receiver_id,
                         {{"type", "SET_VOLUME"}, {"volume", QJsonObject{{"level", level}}}});
    });
}

void CastSession::load(const QString& url, const QString& content_type, const LoadOptions& options)
{
    PendingLoad load{0, url, content_type, options};
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            throw std::runtime_error("The Cast device is no longer connected: " +
                                     error_.value_or("the connection was closed"));
        load.generation = ++load_generation_;
        load_state_ = LoadState::pending;
        load_error_.clear();
        // Whatever ended the last movie is no longer news once a new one goes out.
        ended_reason_.reset();
        media_app_closed_ = false;
    }
    asio::post(io_, [this, load = std::move(load)]() mutable {
        pending_load_ = std::move(load);
        advance_load();
    });
}

void CastSession::block_until_active(double timeout)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, seconds_to_duration(timeout),
                      [this] { return load_state_ != LoadState::pending || ended_; });
    if (load_state_ == LoadState::failed)
        throw std::runtime_error(load_error_);
    if (load_state_ == LoadState::pending && ended_)
        throw std::runtime_error("Lost the Cast device while loading the movie: " +
                                 error_.value_or("the connection was closed"));
    if (load_state_ != LoadState::pending)
        return;
    // Neither an answer nor a media session came: the TV is not playing, and
    // saying otherwise would leave the user looking at a blank screen.
    const std::uint64_t generation = load_generation_;
    std::string message;
    if (load_sent_generation_ != generation) {
        message = "The TV did not open its media player. Try again; if it keeps happening, restart the TV.";
    } else {
        message =
            "The TV did not start the movie. Check that it can reach this computer \u2014 a firewall "
            "may be blocking the media server's port";
        if (load_port_ > 0)
            message += " (" + std::to_string(load_port_) + ")";
        message += ".";
    }
    load_state_ = LoadState::failed;
    load_error_ = message;
    lock.unlock();
    asio::post(io_, [this, generation] { abandon_load(generation); });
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
    std::lock_guard lock(mutex_);
    if (!media_)
        return media_;
    // Once the connection has ended nothing plays on for us to follow.
    MediaStatusSnapshot snapshot =
        ended_ ? *media_ : estimated_media_status(*media_, Clock::now() - media_received_at_);
    snapshot.idle_reason = ended_reason_;
    return snapshot;
}

std::optional<DeviceStatusSnapshot> CastSession::device_status() const
{
    std::lock_guard lock(mutex_);
    const bool lost = ended_ && error_.has_value();
    if (!device_ && !lost && !media_app_closed_)
        return std::nullopt;
    DeviceStatusSnapshot snapshot = device_.value_or(DeviceStatusSnapshot{});
    snapshot.media_app_closed = media_app_closed_;
    snapshot.connection_lost = lost;
    return snapshot;
}

// ---- network thread ----------------------------------------------------------

void CastSession::start_connect()
{
    connect_timer_.expires_after(timing_.connect_limit);
    connect_timer_.async_wait([this](error_code ec) {
        if (!ec && !receiver_seen_)
            end("the device did not answer in time");
    });
    resolver_.async_resolve(
        host_.toStdString(), std::to_string(port_), [this](error_code ec, tcp::resolver::results_type results) {
            if (closed_)
                return;
            if (ec)
                return end(ec.message());
            asio::async_connect(stream_.lowest_layer(), results, [this](error_code ec, const tcp::endpoint&) {
                if (closed_)
                    return;
                if (ec)
                    return end(ec.message());
                stream_.async_handshake(asio::ssl::stream_base::client, [this](error_code ec) {
                    if (closed_)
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
    last_heard_ = Clock::now();
    send(cast_ns::connection, cast_ns::platform_receiver_id, {{"type", "CONNECT"}});
    send_request(cast_ns::receiver, cast_ns::platform_receiver_id, {{"type", "GET_STATUS"}});
    read_more();
    schedule_heartbeat();
}

void CastSession::read_more()
{
    stream_.async_read_some(asio::buffer(read_buffer_), [this](error_code ec, std::size_t n) {
        if (closed_)
            return;
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            return end("the device closed the connection");
        if (ec)
            return end("the connection was lost (" + ec.message() + ")");
        last_heard_ = Clock::now();
        try {
            for (const CastMessage& message : decoder_.feed(std::string_view(read_buffer_.data(), n))) {
                handle_message(message);
                if (closed_)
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
    if (transport_id_ && source == *transport_id_) {
        transport_id_.reset();
        lose_media_app();
    }
}

void CastSession::lose_media_app()
{
    media_session_id_.reset();
    loaded_session_.reset();
    if (load_request_id_) {
        load_request_id_.reset();
        finish_load(sent_load_generation_, LoadState::failed,
                    "The TV closed its media player while loading the movie. Try again.");
    }
    {
        std::lock_guard lock(mutex_);
        media_app_closed_ = true;
        // Nothing of ours plays there any more; the last position stays shown.
        if (media_) {
            *media_ = estimated_media_status(*media_, Clock::now() - media_received_at_);
            media_->player_state = QStringLiteral("IDLE");
            media_received_at_ = Clock::now();
        }
    }
    changed_.notify_all();
}

void CastSession::abandon_load(std::uint64_t generation)
{
    if (pending_load_ && pending_load_->generation == generation)
        pending_load_.reset();
    if (load_request_id_ && sent_load_generation_ == generation)
        load_request_id_.reset();
    // A LAUNCH that was never answered must not stop the next load from
    // asking again.
    if (!pending_load_)
        launch_request_id_.reset();
}

void CastSession::handle_receiver(const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const std::optional<qint64> request_id = reply_request_id(payload);
    if (type == QLatin1String("RECEIVER_STATUS")) {
        const ReceiverStatus status = parse_receiver_status(payload, cast_ns::default_media_receiver_app_id);
        if (status.media_transport_id != transport_id_) {
            const bool had_app = transport_id_.has_value();
            transport_id_ = status.media_transport_id;
            if (had_app)
                lose_media_app();
            media_session_id_.reset();
            if (transport_id_) {
                send(cast_ns::connection, *transport_id_, {{"type", "CONNECT"}});
                send_request(cast_ns::media, *transport_id_, {{"type", "GET_STATUS"}});
            }
        }
        if (!receiver_seen_) {
            receiver_seen_ = true;
            connect_timer_.cancel();
        }
        {
            std::lock_guard lock(mutex_);
            device_ = status.device;
            ready_ = true;
        }
        changed_.notify_all();
        advance_load();
    } else if ((type == QLatin1String("LAUNCH_ERROR") || type == QLatin1String("INVALID_REQUEST")) &&
               launch_request_id_ && request_id == launch_request_id_) {
        launch_request_id_.reset();
        if (pending_load_) {
            finish_load(pending_load_->generation, LoadState::failed,
                        "The Cast device could not start its media player (" + type.toStdString() + ")");
            pending_load_.reset();
        }
    }
}

void CastSession::handle_media(const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const std::optional<qint64> request_id = reply_request_id(payload);
    const bool answers_load = load_request_id_ && request_id == load_request_id_;
    if (type == QLatin1String("MEDIA_STATUS")) {
        const std::optional<MediaStatusEntry> entry = parse_media_status(payload);
        const std::optional<qint64> previous_session = media_session_id_;
        // Statuses of the media that was playing when the LOAD went out keep
        // arriving for a while, and replies to other requests may describe
        // it; only the answer to the LOAD, or a new session announced to
        // everyone, tells of the movie we sent.
        const bool unsolicited = !request_id || *request_id == 0;
        const bool new_session_for_load =
            load_request_id_ && entry && entry->media_session_id != session_at_load_ && (answers_load || unsolicited);
        if (new_session_for_load || (answers_load && entry))
            loaded_session_ = entry->media_session_id;
        const bool our_movie_ended =
            entry && !load_request_id_ && loaded_session_ && entry->media_session_id == *loaded_session_ &&
            entry->snapshot.player_state == QLatin1String("IDLE") && entry->snapshot.idle_reason;
        {
            std::lock_guard lock(mutex_);
            if (entry) {
                MediaStatusSnapshot snapshot = entry->snapshot;
                snapshot.idle_reason.reset();
                // Receivers describe the media only when it changes; keep the
                // duration for the same session until they do.
                if (!entry->has_media && previous_session == entry->media_session_id && media_)
                    snapshot.duration = media_->duration;
                media_ = snapshot;
                media_received_at_ = Clock::now();
            } else if (media_) {
                media_ = MediaStatusSnapshot{QStringLiteral("IDLE"), std::nullopt, std::nullopt};
            }
            if (our_movie_ended)
                ended_reason_ = entry->snapshot.idle_reason;
        }
        changed_.notify_all();
        if (entry)
            media_session_id_ = entry->media_session_id;
        else
            media_session_id_.reset();
        if (answers_load || new_session_for_load) {
            load_request_id_.reset();
            if (entry && entry->snapshot.player_state == QLatin1String("IDLE") &&
                entry->snapshot.idle_reason == QLatin1String("ERROR"))
                finish_load(sent_load_generation_, LoadState::failed,
                            "The TV could not play the movie: it could not fetch or decode it.");
            else
                finish_load(sent_load_generation_, LoadState::active);
        }
    } else if (answers_load &&
               (type == QLatin1String("LOAD_FAILED") || type == QLatin1String("LOAD_CANCELLED") ||
                type == QLatin1String("INVALID_REQUEST") || type == QLatin1String("INVALID_PLAYER_STATE"))) {
        load_request_id_.reset();
        finish_load(sent_load_generation_, LoadState::failed,
                    "The Cast device could not load the movie (" + type.toStdString() + ")");
    }
}

void CastSession::advance_load()
{
    if (!pending_load_ || !receiver_seen_ || closed_)
        return;
    if (transport_id_) {
        const PendingLoad load = std::move(*pending_load_);
        pending_load_.reset();
        launch_request_id_.reset();
        load_request_id_ = send_request(cast_ns::media, *transport_id_,
                                        build_load_request(0, load.url, load.content_type, load.options));
        sent_load_generation_ = load.generation;
        session_at_load_ = media_session_id_;
        loaded_session_.reset();
        {
            std::lock_guard lock(mutex_);
            load_sent_generation_ = load.generation;
            load_port_ = QUrl(load.url).port();
        }
        return;
    }
    // Whatever the device shows, the default media receiver has to run
    // before it accepts a LOAD.
    if (!launch_request_id_)
        launch_request_id_ = send_request(cast_ns::receiver, cast_ns::platform_receiver_id,
                                          {{"type", "LAUNCH"}, {"appId", cast_ns::default_media_receiver_app_id}});
}

void CastSession::media_command(const QString& type, QJsonObject extra)
{
    // Without a media session there is nothing to stop or change, and the
    // receiver would only answer with an error.
    if (closed_ || !transport_id_ || !media_session_id_)
        return;
    extra["type"] = type;
    extra["mediaSessionId"] = *media_session_id_;
    send_request(cast_ns::media, *transport_id_, extra);
}

qint64 CastSession::send_request(const QString& name_space, const QString& destination, QJsonObject payload)
{
    const qint64 id = next_request_id_++;
    payload["requestId"] = id;
    send(name_space, destination, std::move(payload));
    return id;
}

void CastSession::send(const QString& name_space, const QString& destination, const QJsonObject& payload)
{
    if (closed_)
        return;
    try {
        outbox_.push_back(
            encode_frame(make_json_message(cast_ns::default_sender_id, destination, name_space, payload)));
    } catch (const FrameError& e) {
        return end(e.what());
    }
    write_next();
}

void CastSession::write_next()
{
    if (writing_ || outbox_.empty() || closed_)
        return;
    writing_ = true;
    asio::async_write(stream_, asio::buffer(outbox_.front()), [this](error_code ec, std::size_t) {
        writing_ = false;
        if (closed_)
            return;
        if (ec)
            return end("the connection was lost (" + ec.message() + ")");
        outbox_.pop_front();
        if (outbox_.empty() && closing_)
            return end({});
        write_next();
    });
}

void CastSession::schedule_heartbeat()
{
    heartbeat_timer_.expires_after(std::min(timing_.ping_interval, timing_.silence_limit) / 2);
    heartbeat_timer_.async_wait([this](error_code ec) {
        if (ec || closed_)
            return;
        const auto quiet = Clock::now() - last_heard_;
        if (quiet >= timing_.silence_limit)
            return end("the device stopped responding");
        if (quiet >= timing_.ping_interval)
            send(cast_ns::heartbeat, cast_ns::platform_receiver_id, {{"type", "PING"}});
        refresh_media_status();
        schedule_heartbeat();
    });
}

void CastSession::refresh_media_status()
{
    const auto now = Clock::now();
    if (!media_session_id_ || now - last_media_refresh_ < timing_.media_refresh_interval)
        return;
    last_media_refresh_ = now;
    media_command("GET_STATUS");
}

void CastSession::end(const std::string& error)
{
    if (closed_)
        return;
    closed_ = true;
    error_code ignored;
    connect_timer_.cancel();
    heartbeat_timer_.cancel();
    resolver_.cancel();
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
    outbox_.clear();
    pending_load_.reset();
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (!error.empty() && !error_)
            error_ = error;
    }
    changed_.notify_all();
}

void CastSession::finish_load(std::uint64_t generation, LoadState state, const std::string& error)
{
    {
        std::lock_guard lock(mutex_);
        if (generation != load_generation_ || load_state_ != LoadState::pending)
            return;
        load_state_ = state;
        load_error_ = error;
    }
    changed_.notify_all();
}

}  // namespace reelhome
