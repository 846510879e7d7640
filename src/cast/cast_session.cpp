/*
 * Runs one TLS connection to a Cast device on a network thread of its own. Callers post commands
 * and loads to that thread and wait on a condition variable for results published under the mutex.
 * Received bytes become messages, go through the LoadTracker, and its output is carried out by
 * apply(), which sends replies and updates the shared state. The tracker, the outgoing queue and
 * the stream are used on the network thread alone and so need no lock. end() is the final step for
 * success and failure alike, and a session does not reconnect.
 */
#include "cast/cast_session.h"

#include "base/operation_cancelled.h"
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
    // Connecting starts on the network thread and the constructor does not wait for it;
    // wait_ready() reports the outcome. The work guard keeps run() from returning whenever no
    // operation is pending.
    asio::post(_io, [this] { start_connect(); });
    _thread = std::thread([this] { _io.run(); });
}

CastSession::~CastSession()
{
    asio::post(_io, [this] { end("The connection to the Cast device was closed"); });
    shut_down_thread();
}

// Handlers capture `this`, so the thread must be joined before the members are destroyed. Call it
// off the network thread, which cannot join itself, and without holding _mutex, which a running
// handler may need to finish. A second call finds nothing to join and returns, so destroying a
// disconnected session is fine.
void CastSession::shut_down_thread()
{
    if (!_thread.joinable())
        return;
    _work.reset();
    _io.stop();
    _thread.join();
}

// ---- caller side -----------------------------------------------------------

void CastSession::wait_ready(Duration timeout, StopToken stop)
{
    std::unique_lock lock(_mutex);
    // An end counts as an answer too, so a refused connection is reported at once instead of after
    // the whole timeout.
    wait_for_or_stop(_changed, lock, stop, timeout, [this] { return _ready || _ended; });
    if (_ready)
        return;
    // Checked after _ready and before the error: a connection that came up just as the caller
    // cancelled is still used, and a cancelled wait is not reported as a failed one.
    if (stop.stop_requested())
        throw OperationCancelled();
    // A TV that never answers is as unreachable as one that refuses.
    throw std::runtime_error(
        "Could not connect to the Cast device: " +
        (_ended ? _error.value_or("the connection was closed") : std::string("the device did not answer in time")));
}

void CastSession::disconnect(Duration timeout)
{
    asio::post(_io, [this] {
        if (_closed)
            return;
        _closing = true;
        // Applied before _writing is looked at, because sending the tracker's closing messages may
        // start a write. If one is running, write_next() ends the session once the queue is empty;
        // otherwise there is nothing to wait for.
        apply(_tracker.closing());
        if (!_writing)
            end({});
    });
    {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, timeout, [this] { return _ended; });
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

// The path by which callers reach the tracker: inputs run one at a time on the network thread, in
// the order a thread posted them. Once the session is closed they are dropped silently.
void CastSession::post_to_tracker(std::function<TrackerOutput(LoadTracker&)> input)
{
    asio::post(_io, [this, input = std::move(input)] {
        if (!_closed)
            apply(input(_tracker));
    });
}

void CastSession::command(const MediaCommand& command)
{
    // Captured by copy, since the caller's object may be gone by the time the network thread runs
    // this.
    post_to_tracker([command](LoadTracker& tracker) { return tracker.command(command); });
}

std::uint64_t CastSession::load(const MediaLoad& media)
{
    std::uint64_t number = 0;
    {
        std::lock_guard lock(_mutex);
        if (_ended)
            throw std::runtime_error("The Cast device is no longer connected: " +
                                     _error.value_or("the connection was closed"));
        // Number and state are set before the load is posted, so its result cannot arrive while
        // the state still belongs to the previous load. A thread waiting for the older number is
        // woken by the notify_all in apply() when the new load goes through.
        number = ++_load;
        _load_state = LoadState::pending;
        _load_error.clear();
        // Whatever ended the last movie is no longer news once a new one goes out.
        _ended_reason.reset();
        _media_app_closed = false;
    }
    post_to_tracker([number, media](LoadTracker& tracker) { return tracker.load(number, media); });
    return number;
}

void CastSession::block_until_active(std::uint64_t load, Duration timeout, StopToken stop)
{
    std::unique_lock lock(_mutex);
    wait_for_or_stop(_changed, lock, stop, timeout,
                     [this, load] { return _load != load || _load_state != LoadState::pending || _ended; });
    // Whatever the state says now is about a newer load; this one was
    // replaced by it and is nobody's concern any more.
    if (_load != load)
        throw OperationCancelled();
    // Comes before the stop check, so a movie that already plays counts as success even if the
    // caller cancelled at the same moment.
    if (_load_state == LoadState::active)
        return;
    // Tells the tracker which load is given up. It runs later on the network thread, when a newer
    // load may already have been started.
    const auto withdraw = [this, load] {
        post_to_tracker([load](LoadTracker& tracker) { return tracker.withdraw(load); });
    };
    // Whoever cancelled also decides what is said; a failure met on the way
    // out (the stop that withdrew the load, say) is no news to anyone.
    if (stop.stop_requested()) {
        // Remembered before the state is overwritten: a load that was already refused or failed is
        // settled and needs no withdrawal. Leaving the pending state also makes settle() ignore a
        // late result.
        const bool pending = _load_state == LoadState::pending;
        _load_state = LoadState::none;
        lock.unlock();
        if (pending)
            withdraw();
        throw OperationCancelled();
    }
    // A refusal by the device has its own exception type, so callers can tell it from a lost
    // connection or a timeout.
    if (_load_state == LoadState::refused)
        throw MediaRefused(_load_error);
    if (_load_state == LoadState::failed)
        throw std::runtime_error(_load_error);
    if (_ended)
        throw std::runtime_error("Lost the Cast device while loading the movie: " +
                                 _error.value_or("the connection was closed"));
    // Neither an answer nor a media session came: the TV is not playing, and
    // saying otherwise would leave the user looking at a blank screen.
    std::string message;
    // _sent_load is set when the LOAD request has gone out. If it does not name this load, the
    // wait ran out before the movie was even asked for, so the message blames the player and not
    // the network.
    if (_sent_load != load) {
        message = "The TV did not open its media player. Try again; if it keeps happening, restart the TV.";
    } else {
        message =
            "The TV did not start the movie. Check that it can reach this computer \u2014 a firewall "
            "may be blocking the media server's port";
        // With port 8010 the message ends in "the media server's port (8010)."; with no known port
        // the brackets are left out.
        if (_load_port > 0)
            message += " (" + std::to_string(_load_port) + ")";
        message += ".";
    }
    // Marks the load as settled before the lock is released, so a late answer from the TV cannot
    // turn a reported failure into a success.
    _load_state = LoadState::failed;
    _load_error = message;
    lock.unlock();
    withdraw();
    throw std::runtime_error(message);
}

// Moves a reported position forward by the time since the report, for a playing movie only.
// Reported 118 s, 5 s ago, with a duration of 120 s gives 120 s; with no duration, or one of zero,
// it gives 123 s. Paused and idle positions come back unchanged.
MediaStatusSnapshot estimated_media_status(const MediaStatusSnapshot& reported,
                                           std::chrono::steady_clock::duration elapsed)
{
    MediaStatusSnapshot estimate = reported;
    if (reported.playback != Playback::playing || !reported.position || elapsed.count() <= 0)
        return estimate;
    Seconds position = *reported.position + elapsed;
    if (reported.duration && *reported.duration > Seconds(0))
        position = std::min(position, *reported.duration);
    estimate.position = position;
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
    // Replaces the reason in the stored status with the one the tracker gave for the end of the
    // movie. That one lasts until the next load() clears it, even if later statuses arrive without
    // a reason.
    snapshot.idle_reason = _ended_reason;
    return snapshot;
}

std::optional<DeviceStatusSnapshot> CastSession::device_status() const
{
    std::lock_guard lock(_mutex);
    // An intended disconnect ends the session without an error text, so it does not count as a
    // lost connection.
    const bool lost = _ended && _error.has_value();
    if (!_device && !lost && !_media_app_closed)
        return std::nullopt;
    DeviceStatusSnapshot snapshot = _device.value_or(DeviceStatusSnapshot{});
    snapshot.media_app_closed = _media_app_closed;
    snapshot.connection_lost = lost;
    return snapshot;
}

// The listener runs on the network thread. It must not disconnect or destroy this session, as both
// join that thread, and while it runs no messages are handled.
void CastSession::set_end_listener(std::function<void()> listener)
{
    std::lock_guard lock(_mutex);
    _end_listener = std::move(listener);
}

// ---- network thread ----------------------------------------------------------

void CastSession::start_connect()
{
    // One limit covers the name lookup, the TCP connection, the TLS handshake and the first answer
    // that makes the tracker report ready. The _receiver_seen test handles a timer that had
    // already expired when apply() cancelled it.
    _connect_timer.expires_after(_timing.connect_limit);
    _connect_timer.async_wait([this](error_code ec) {
        if (!ec && !_receiver_seen)
            end("the device did not answer in time");
    });
    _resolver.async_resolve(
        _host.toStdString(), std::to_string(_port), [this](error_code ec, tcp::resolver::results_type results) {
            // Cancelled operations still call their handlers, so each step first checks whether
            // the session ended while it was waiting.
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
                    // A dual-stack socket may report an IPv4 peer as an IPv4-mapped IPv6 address.
                    // It is turned back into plain IPv4 so that callers get the usual form.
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
    // Silence is measured from here. It must be set before the heartbeat starts, which would
    // otherwise compare against a time from before the connection.
    _last_heard = Clock::now();
    apply(_tracker.connected());
    read_more();
    schedule_heartbeat();
}

void CastSession::read_more()
{
    // One read is outstanding at a time; the next starts after the messages of this one are
    // handled, so the buffer can be reused. A read can yield no message, one or several.
    _stream.async_read_some(asio::buffer(_read_buffer), [this](error_code ec, std::size_t n) {
        if (_closed)
            return;
        // Many peers drop the TCP connection without the TLS closing message, so a truncated
        // stream is reported like an ordinary close.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            return end("the device closed the connection");
        if (ec)
            return end("the connection was lost (" + ec.message() + ")");
        // Anything received counts as a sign of life, not just a PONG, so a busy connection needs
        // no pings.
        _last_heard = Clock::now();
        try {
            for (const CastMessage& message : _decoder.feed(std::string_view(_read_buffer.data(), n))) {
                handle_message(message);
                // A message may have ended the session; the rest of the batch is then not handled.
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
    // Other namespaces are dropped before their payload is parsed, since a payload that is not
    // JSON would throw and cost the whole connection.
    if (name_space != cast_ns::heartbeat && name_space != cast_ns::receiver && name_space != cast_ns::media &&
        name_space != cast_ns::connection)
        return;
    const QJsonObject payload = read_json_payload(message);
    // The heartbeat keeps the connection alive and is the transport's own.
    if (name_space == cast_ns::heartbeat) {
        // A PONG needs no handling of its own, as its arrival has already refreshed _last_heard.
        if (message_type(payload) == QLatin1String("PING"))
            send({cast_ns::heartbeat, message_source(message), {{"type", "PONG"}}});
        return;
    }
    apply(_tracker.receive(name_space, message_source(message), payload));
}

// Carries out what the tracker decided, on the network thread. Messages go out first, then the
// shared state changes under a single lock so that callers see it whole, then waiters and the
// listener are told, and a requested close comes last so that the results above are published
// before the end is.
void CastSession::apply(TrackerOutput output)
{
    for (const OutgoingMessage& message : output.messages)
        send(message);
    if (output.ready) {
        _receiver_seen = true;
        _connect_timer.cancel();
    }
    std::function<void()> listener;
    {
        std::lock_guard lock(_mutex);
        if (output.ready)
            _ready = true;
        if (output.device)
            _device = output.device;
        if (output.load_sent) {
            _sent_load = *output.load_sent;
            _load_port = output.load_port;
        }
        // Handled before output.media, so a status delivered in the same output replaces the
        // frozen one.
        if (output.media_app_closed) {
            _media_app_closed = true;
            // Nothing of ours plays there any more; the last position stays shown.
            if (_media) {
                *_media = estimated_media_status(*_media, Clock::now() - _media_received_at);
                // Set after the estimate, which moves a position only while the state is playing.
                // A movie reported at 60 s four seconds ago is frozen at 64 s.
                _media->playback = Playback::idle;
                _media_received_at = Clock::now();
            }
        }
        if (output.media) {
            _media = output.media;
            _media_received_at = Clock::now();
        }
        if (output.movie_ended) {
            _ended_reason = output.movie_ended;
            // Copied under the lock and called after it is released: the listener may ask this
            // session for its status, and locking the mutex twice on one thread is not allowed.
            listener = _end_listener;
        }
        for (const LoadSettled& settled : output.settled)
            settle(settled);
    }
    _changed.notify_all();
    if (listener)
        listener();
    if (output.closed)
        end(*output.closed);
}

// The caller holds _mutex. Only the first result for the newest load counts; one for a replaced,
// withdrawn or already settled load is ignored.
void CastSession::settle(const LoadSettled& settled)
{
    if (settled.load != _load || _load_state != LoadState::pending)
        return;
    _load_state = settled.result == LoadResult::active    ? LoadState::active
                  : settled.result == LoadResult::refused ? LoadState::refused
                                                          : LoadState::failed;
    _load_error = settled.message;
}

void CastSession::send(const OutgoingMessage& message)
{
    if (_closed)
        return;
    try {
        _outbox.push_back(encode_frame(
            make_json_message(cast_ns::default_sender_id, message.destination, message.name_space, message.payload)));
    } catch (const FrameError& e) {
        // A message that cannot be framed ends the session instead of being skipped, so no caller
        // waits for an answer to a request that never went out.
        return end(e.what());
    }
    write_next();
}

void CastSession::write_next()
{
    // Asio allows one async_write on a stream at a time. Further messages wait in the queue, and
    // the handler below starts the next, which also keeps them in order.
    if (_writing || _outbox.empty() || _closed)
        return;
    _writing = true;
    asio::async_write(_stream, asio::buffer(_outbox.front()), [this](error_code ec, std::size_t) {
        _writing = false;
        if (_closed)
            return;
        if (ec)
            return end("the connection was lost (" + ec.message() + ")");
        // Removed only now because the write's buffer points at the bytes of the front entry.
        _outbox.pop_front();
        if (_outbox.empty() && _closing)
            return end({});
        write_next();
    });
}

void CastSession::schedule_heartbeat()
{
    // Ticking at half the shorter limit notices a crossed limit soon after. With a ping interval
    // of 5 s and a silence limit of 15 s it wakes every 2.5 s, pings from 5 s of silence on, and
    // gives up at 15 s.
    _heartbeat_timer.expires_after(std::min(_timing.ping_interval, _timing.silence_limit) / 2);
    _heartbeat_timer.async_wait([this](error_code ec) {
        if (ec || _closed)
            return;
        const auto now = Clock::now();
        const auto quiet = now - _last_heard;
        if (quiet >= _timing.silence_limit)
            return end("the device stopped responding");
        if (quiet >= _timing.ping_interval)
            send({cast_ns::heartbeat, cast_ns::platform_receiver_id, {{"type", "PING"}}});
        // While media is loaded its status is asked for now and then, so the
        // position estimate between statuses never drifts far.
        if (_tracker.has_media_session() && now - _last_media_refresh >= _timing.media_refresh_interval) {
            _last_media_refresh = now;
            apply(_tracker.refresh_media_status());
        }
        schedule_heartbeat();
    });
}

// Runs on the network thread, and the first call decides: later ones return at once, so the
// original reason is kept. An empty text means an intended close.
void CastSession::end(const std::string& error)
{
    if (_closed)
        return;
    _closed = true;
    _tracker.closed();
    // Errors are collected and ignored because the socket may never have been connected or may
    // already be broken; closing has to go through either way.
    error_code ignored;
    _connect_timer.cancel();
    _heartbeat_timer.cancel();
    _resolver.cancel();
    _stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    _stream.lowest_layer().close(ignored);
    _outbox.clear();
    {
        std::lock_guard lock(_mutex);
        _ended = true;
        if (!error.empty() && !_error)
            _error = error;
    }
    // Wakes wait_ready(), block_until_active() and disconnect(), whose conditions all include
    // _ended.
    _changed.notify_all();
}

}  // namespace reelhome
