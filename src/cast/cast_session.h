#pragma once

#include "cast_frame.h"
#include "load_options.h"
#include "receiver_status.h"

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

// One Cast v2 control connection. All socket work runs on a thread the
// session owns; the public calls only post work to it or read the
// last-known state under a mutex, so none of them waits for the network
// except the wait_* calls and disconnect, which are bounded.
class CastSession {
public:
    CastSession(QString host, std::uint16_t port, CastSessionTiming timing = {});
    ~CastSession();

    CastSession(const CastSession&) = delete;
    CastSession& operator=(const CastSession&) = delete;

    // Ready means: TLS up, CONNECT sent and the first receiver status read.
    // Returns at readiness or timeout; throws when the connection failed.
    void wait_ready(double timeout);
    // Sends CLOSE and closes the socket; returns within about `timeout`.
    void disconnect(double timeout);
    // True once the connection has ended for any reason.
    bool ended() const;
    // Why it ended, when that was a fault rather than a disconnect.
    std::optional<std::string> error() const;

    void disable_subtitles();
    void stop();
    void load(const QString& url, const QString& content_type, const LoadOptions& options);
    void block_until_active(double timeout);
    void play();
    void pause();
    void seek(double seconds);
    void set_volume(double level);

    std::optional<MediaStatusSnapshot> media_status() const;
    std::optional<DeviceStatusSnapshot> device_status() const;

private:
    enum class LoadState { none, pending, active, failed };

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
    // A load whose wait has run out: it must not hold back the next one.
    void abandon_load(std::uint64_t generation);

    const QString host_;
    const std::uint16_t port_;
    const CastSessionTiming timing_;

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::ssl::context tls_;
    boost::asio::ssl::stream<tcp::socket> stream_;
    tcp::resolver resolver_;
    boost::asio::steady_timer connect_timer_;
    boost::asio::steady_timer heartbeat_timer_;
    std::array<char, 16 * 1024> read_buffer_{};
    FrameDecoder decoder_;
    std::deque<std::string> outbox_;
    bool writing_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool receiver_seen_ = false;
    qint64 next_request_id_ = 1;
    Clock::time_point last_heard_{};
    Clock::time_point last_media_refresh_{};
    std::optional<QString> transport_id_;
    std::optional<qint64> media_session_id_;
    std::optional<PendingLoad> pending_load_;
    std::optional<qint64> launch_request_id_;
    std::optional<qint64> load_request_id_;
    std::uint64_t sent_load_generation_ = 0;
    std::optional<qint64> session_at_load_;
    // The media session that the last acknowledged load made.
    std::optional<qint64> loaded_session_;

    // Shared with callers.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool ended_ = false;
    std::optional<std::string> error_;
    std::optional<MediaStatusSnapshot> media_;
    Clock::time_point media_received_at_{};
    std::optional<DeviceStatusSnapshot> device_;
    std::uint64_t load_generation_ = 0;
    LoadState load_state_ = LoadState::none;
    std::string load_error_;
    // The generation whose LOAD has gone out, and the media server port it names.
    std::uint64_t load_sent_generation_ = 0;
    int load_port_ = -1;
    std::optional<QString> ended_reason_;
    bool media_app_closed_ = false;

    std::thread thread_;
};

}  // namespace reelhome
