#pragma once

#include "cast/cast_frame.h"
#include "cast/load_options.h"
#include "cast/receiver_status.h"

#include <QJsonObject>
#include <QString>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include "base/stop_token.h"

namespace reelhome {

struct CastSessionTiming {
    // A PING goes out when nothing has arrived for this long.
    std::chrono::milliseconds ping_interval{5000};
    // A device silent for this long is treated as gone.
    std::chrono::milliseconds silence_limit{15000};
    // Limit for TCP connect, TLS handshake and the first receiver status.
    std::chrono::milliseconds connect_limit{15000};
    // While media is loaded its status is asked for this often, so the
    // position estimate between statuses never drifts far.
    std::chrono::milliseconds media_refresh_interval{5000};
};

// Receivers report the playback position only when something changes (a
// load, a seek, a pause, a buffering stall), so a status read between those
// reports extrapolates the position of a playing stream from the moment it
// was reported. `elapsed` is the time since the status arrived.
MediaStatusSnapshot estimated_media_status(const MediaStatusSnapshot& reported,
                                           std::chrono::steady_clock::duration elapsed);

// One Cast v2 control connection. All socket work runs on a thread the
// session owns; the public calls only post work to it or read the
// last-known state under a mutex, so none of them waits for the network
// except the _wait* calls and disconnect, which are bounded.
class CastSession {
public:
    CastSession(QString host, std::uint16_t port, CastSessionTiming timing = {});
    ~CastSession();

    CastSession(const CastSession&) = delete;
    CastSession& operator=(const CastSession&) = delete;

    // Called on the network thread when the TV reports that the movie of
    // the last load ended.
    void set_end_listener(std::function<void()> listener);

    // Ready means: TLS up, CONNECT sent and the first receiver status read.
    // Returns at readiness; throws when the connection failed or the time
    // ran out, and OperationCancelled once `stop` is triggered.
    void wait_ready(double timeout, StopToken stop = {});
    // Sends CLOSE and closes the socket; returns within about `timeout`.
    void disconnect(double timeout);
    // True once the connection has ended for any reason.
    bool ended() const;
    // The address the connection reached, once TCP is up; empty before.
    QString peer_address() const;
    // Why it ended, when that was a fault rather than a disconnect.
    std::optional<std::string> error() const;

    void disable_subtitles();
    // Stops what this sender plays and withdraws a load still under way: a
    // LOAD not yet sent (the TV is still launching its media app) is never
    // sent, and one already sent is stopped as soon as the TV tells which
    // media session it made.
    void stop();
    // Returns the load's number, which names it to block_until_active.
    std::uint64_t load(const QString& url, const QString& content_type, const LoadOptions& options);
    // Returns once load `load` plays or was answered; throws when the device
    // refused it, the connection is lost or the time ran out (each settling
    // this load only), and OperationCancelled when `stop` is triggered or a
    // newer load replaced it. A load that is not waited for to the end is
    // withdrawn as stop() withdraws one.
    void block_until_active(std::uint64_t load, double timeout, StopToken stop = {});
    void play();
    void pause();
    void seek(double seconds);
    void set_volume(double level);

    std::optional<MediaStatusSnapshot> media_status() const;
    std::optional<DeviceStatusSnapshot> device_status() const;

private:
    // `refused`: a failure the TV reported about the media itself.
    enum class LoadState { none, pending, active, failed, refused };

    struct PendingLoad {
        std::uint64_t generation = 0;
        QString url;
        QString content_type;
        LoadOptions options;
    };

    using tcp = boost::asio::ip::tcp;
    using Clock = std::chrono::steady_clock;

    // Network thread only.
    void start_connect();
    void on_ready_to_talk();
    void read_more();
    void handle_message(const CastMessage& message);
    void handle_receiver(const QJsonObject& payload);
    void handle_media(const QJsonObject& payload);
    void handle_connection(const CastMessage& message, const QJsonObject& payload);
    void advance_load();
    // Connection and heartbeat messages carry no request id; replies to
    // requests are matched through send_request's.
    void send(const QString& name_space, const QString& destination, const QJsonObject& payload);
    void handle_heartbeat(const CastMessage& message, const QJsonObject& payload);
    qint64 send_request(const QString& name_space, const QString& destination, QJsonObject payload);
    void write_next();
    void shut_down_thread();
    void schedule_heartbeat();
    void refresh_media_status();
    void media_command(const QString& type, QJsonObject extra = {});
    void end(const std::string& error);
    void finish_load(std::uint64_t generation, LoadState state, const std::string& error = {});
    // The media app we talk to has gone from the device.
    void lose_media_app();
    // A load nobody waits for any more: it must not hold back the next one,
    // and what it starts on the TV is stopped.
    void withdraw_load(std::uint64_t generation);
    void send_stop(qint64 media_session);

    const QString _host;
    const std::uint16_t _port;
    const CastSessionTiming _timing;

    boost::asio::io_context _io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _work;
    boost::asio::ssl::context _tls;
    boost::asio::ssl::stream<tcp::socket> _stream;
    tcp::resolver _resolver;
    boost::asio::steady_timer _connect_timer;
    boost::asio::steady_timer _heartbeat_timer;
    std::array<char, 16 * 1024> _read_buffer{};
    FrameDecoder _decoder;
    std::deque<std::string> _outbox;
    bool _writing = false;
    bool _closing = false;
    bool _closed = false;
    bool _receiver_seen = false;
    qint64 _next_request_id = 1;
    Clock::time_point _last_heard{};
    Clock::time_point _last_media_refresh{};
    std::optional<QString> _transport_id;
    std::optional<qint64> _media_session_id;
    std::optional<PendingLoad> _pending_load;
    std::optional<qint64> _launch_request_id;
    std::optional<qint64> _load_request_id;
    std::uint64_t _sent_load_generation = 0;
    std::optional<qint64> _session_at_load;
    // The media session that the last acknowledged load made.
    std::optional<qint64> _loaded_session;
    // A LOAD that was withdrawn after it went out: its media session is
    // stopped once the TV reports it.
    std::optional<qint64> _withdrawn_load_request;
    std::optional<qint64> _session_at_withdrawal;

    // Shared with callers.
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::function<void()> _end_listener;  // under _mutex
    bool _ready = false;
    bool _ended = false;
    std::optional<std::string> _error;
    std::optional<MediaStatusSnapshot> _media;
    Clock::time_point _media_received_at{};
    std::optional<DeviceStatusSnapshot> _device;
    std::uint64_t _load_generation = 0;
    LoadState _load_state = LoadState::none;
    std::string _load_error;
    // The generation whose LOAD has gone out, and the media server port it names.
    std::uint64_t _load_sent_generation = 0;
    int _load_port = -1;
    std::optional<QString> _ended_reason;
    bool _media_app_closed = false;
    QString _peer_address;

    std::thread _thread;
};

}  // namespace reelhome
