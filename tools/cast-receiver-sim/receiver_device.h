#pragma once

#include "cast/cast_frame.h"
#include "decoder_model.h"
#include "event_log.h"
#include "http_fetcher.h"
#include "sim_options.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace reelhome::sim {

class ReceiverConnection;

// The receiver's state, shared by every sender connected to it: the running
// application, the device volume and the media session with its clock. All
// calls come from the one I/O thread.
class ReceiverDevice {
public:
    ReceiverDevice(boost::asio::any_io_executor executor, const SimOptions& options, EventLog& log);

    void connection_opened(ReceiverConnection& connection);
    void connection_closed(ReceiverConnection& connection, const QString& reason);
    void on_message(const std::shared_ptr<ReceiverConnection>& connection, const CastMessage& message);
    void log_sent(const ReceiverConnection& connection, const CastMessage& message);
    void log_malformed(const ReceiverConnection& connection, const QString& error);

    // One line of the control file: a fault switch turned on or off, or an
    // event that happens on the TV now. Unknown lines are logged and skipped.
    void run_command(const QString& line);

private:
    struct Application {
        QString session_id;
        QString transport_id;
    };

    struct MediaSession {
        int id = 0;
        QJsonObject media;  // as loaded, with the duration set or removed
        QJsonArray active_track_ids;
        QString player_state;  // PLAYING, PAUSED or BUFFERING
        double position_at_mark = 0;
        std::chrono::steady_clock::time_point mark;
    };

    using ConnectionPtr = std::shared_ptr<ReceiverConnection>;

    // A send on the receiver namespace waiting for the TV to wake.
    struct HeldSend {
        std::chrono::steady_clock::time_point due;
        std::function<void()> send;
    };

    void on_connection_message(const ConnectionPtr& from, const CastMessage& message);
    void on_receiver_message(const ConnectionPtr& from, const CastMessage& message, const QJsonObject& payload);
    void on_media_message(const ConnectionPtr& from, const CastMessage& message, const QJsonObject& payload);
    // Parameters by value: a coroutine outlives the caller's temporaries.
    boost::asio::awaitable<FetchResult> fetch(QString purpose, FetchRequest request);
    boost::asio::awaitable<void> load(ConnectionPtr from, CastMessage message, QJsonObject payload);
    // What the decoders make of the loaded media: ffprobe on `url`, or on
    // `bytes` (the start of an HLS stream) when no URL is given. Logs a
    // decode event unless every codec is accepted anyway.
    boost::asio::awaitable<DecodeVerdict> judge_media(QString url, QByteArray bytes);
    // A decoder that fails once playback has begun: the session goes IDLE
    // with ERROR a moment after it started.
    boost::asio::awaitable<void> fail_playback_soon(int media_session_id);

    void reply(const ConnectionPtr& to, const CastMessage& request, const QJsonObject& payload);
    // Runs `send`, which sends on the receiver namespace, now, or the wake
    // delay later while one is set.
    void send_when_awake(std::function<void()> send);
    boost::asio::awaitable<void> release_held_sends();
    void set_wake_delay(double seconds);
    void launch(const ConnectionPtr& from, const CastMessage& request, const QJsonValue& request_id);
    void broadcast_receiver_status(const ConnectionPtr& asker, const CastMessage& request,
                                   const QJsonValue& request_id);
    QJsonObject receiver_status(const QJsonValue& request_id) const;
    QJsonObject media_status(const QJsonValue& request_id, const std::optional<QString>& idle_reason = {}) const;
    double position() const;
    void set_position(double seconds);
    void mark_clock();
    boost::asio::awaitable<void> watch_control_file(QString path);
    // Unsolicited status to every sender on the application's channel.
    void broadcast_media_status(const std::optional<QString>& idle_reason = {});
    void end_media(const QString& idle_reason);
    // The media app's transport says CLOSE to each sender; `successor`, if
    // any, is the app that now holds the screen.
    void close_app(const std::optional<QString>& successor);
    void drop_all_connections();

    boost::asio::any_io_executor _executor;
    const SimOptions& _options;
    EventLog& _log;
    std::vector<std::weak_ptr<ReceiverConnection>> _connections;

    double _volume_level;
    bool _volume_reported;
    bool _muted = false;
    std::optional<Application> _app;
    // Set while another sender's app holds the screen.
    std::optional<QString> _other_app_id;
    bool _ignore_launch;
    bool _ignore_load;
    bool _stall_load;
    DecoderSet _decodes;
    std::optional<QString> _ffprobe;
    std::optional<MediaSession> _media;
    int _launches = 0;
    int _media_sessions = 0;
    int _loads_started = 0;

    std::chrono::steady_clock::duration _wake_delay;
    // In the order they were made; due times never decrease.
    std::deque<HeldSend> _held;
    boost::asio::steady_timer _held_timer;
    bool _releasing = false;

    // Runs ffprobe off the I/O thread. Last, so it is joined first, while
    // what its work posts back to still exists.
    boost::asio::thread_pool _probe_pool{1};
};

}  // namespace reelhome::sim
