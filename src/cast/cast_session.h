#pragma once

#include "base/stop_token.h"
#include "cast/cast_frame.h"
#include "cast/device_status.h"
#include "cast/load_tracker.h"
#include "cast/media_status.h"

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

// One Cast v2 control connection: the transport (resolve, TCP, TLS, frames,
// heartbeat) that carries a LoadTracker, which holds the protocol's rules.
// All socket work and the tracker run on a thread the session owns; the
// public calls only post work to it or read the last-known state under a
// mutex, so none of them waits for the network except the wait calls and
// disconnect, which are bounded.
class CastSession {
public:
    using Duration = std::chrono::steady_clock::duration;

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
    void wait_ready(Duration timeout, StopToken stop = {});
    // Sends CLOSE and closes the socket; returns within about `timeout`.
    void disconnect(Duration timeout);
    // True once the connection has ended for any reason.
    bool ended() const;
    // The host this session was made for.
    const QString& host() const { return _host; }
    // The address the connection reached, once TCP is up; empty before.
    QString peer_address() const;
    // Why it ended, when that was a fault rather than a disconnect.
    std::optional<std::string> error() const;

    // A command for what this sender plays; never waits. Stop also
    // withdraws a load still under way: a LOAD not yet sent (the TV is still
    // launching its media app) is never sent, and one already sent is
    // stopped as soon as the TV tells which media session it made.
    void command(const MediaCommand& command);
    // Returns the load's number, which names it to block_until_active.
    std::uint64_t load(const MediaLoad& media);
    // Returns once load `load` plays or was answered; throws when the device
    // refused it, the connection is lost or the time ran out (each settling
    // this load only), and OperationCancelled when `stop` is triggered or a
    // newer load replaced it. A load that is not waited for to the end is
    // withdrawn as stop() withdraws one.
    void block_until_active(std::uint64_t load, Duration timeout, StopToken stop = {});
    std::optional<MediaStatusSnapshot> media_status() const;
    std::optional<DeviceStatusSnapshot> device_status() const;

private:
    enum class LoadState { none, pending, active, failed, refused };

    using tcp = boost::asio::ip::tcp;
    using Clock = std::chrono::steady_clock;

    // Network thread only.
    void start_connect();
    void on_ready_to_talk();
    void read_more();
    void handle_message(const CastMessage& message);
    // Sends what the tracker asks for and tells the waiters its news.
    void apply(TrackerOutput output);
    void post_to_tracker(std::function<TrackerOutput(LoadTracker&)> input);
    void send(const OutgoingMessage& message);
    void write_next();
    void shut_down_thread();
    void schedule_heartbeat();
    void end(const std::string& error);
    // Under _mutex.
    void settle(const LoadSettled& settled);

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
    LoadTracker _tracker;
    std::deque<std::string> _outbox;
    bool _writing = false;
    bool _closing = false;
    bool _closed = false;
    bool _receiver_seen = false;
    Clock::time_point _last_heard{};
    Clock::time_point _last_media_refresh{};

    // Shared with callers.
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::function<void()> _end_listener;
    bool _ready = false;
    bool _ended = false;
    std::optional<std::string> _error;
    std::optional<MediaStatusSnapshot> _media;
    Clock::time_point _media_received_at{};
    std::optional<DeviceStatusSnapshot> _device;
    // The newest load's number, how it stands, and what the TV said of it.
    std::uint64_t _load = 0;
    LoadState _load_state = LoadState::none;
    std::string _load_error;
    // The newest load whose LOAD has gone out, and the media server port
    // it names: a load that times out is told apart by them.
    std::uint64_t _sent_load = 0;
    int _load_port = -1;
    std::optional<IdleReason> _ended_reason;
    bool _media_app_closed = false;
    QString _peer_address;

    std::thread _thread;
};

}  // namespace reelhome
