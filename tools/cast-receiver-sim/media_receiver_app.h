#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "cast-receiver-sim/decoder_check.h"
#include "cast-receiver-sim/event_log.h"
#include "cast-receiver-sim/fault_settings.h"
#include "cast-receiver-sim/load_fetches.h"
#include "cast-receiver-sim/media_session.h"
#include "cast-receiver-sim/sim_options.h"
#include "cast/cast_frame.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

namespace reelhome::sim {

class ReceiverConnection;
class SenderConnections;

// The Default Media Receiver app: while it runs, the media namespace on its
// transport, the one media session it plays, and the LOADs that make one.
class MediaReceiverApp {
public:
    struct Instance {
        QString session_id;
        QString transport_id;
    };

    MediaReceiverApp(boost::asio::any_io_executor executor, const SimOptions& options, const FaultSettings& faults,
                     SenderConnections& senders, EventLog& log);

    // A LAUNCH starts it with ids of its own; a STOP, another app or standby
    // closes it. Either way no media session is left.
    void start();
    void close();
    const std::optional<Instance>& running() const { return _running; }

    void on_message(const std::shared_ptr<ReceiverConnection>& from, const CastMessage& message,
                    const QJsonObject& payload);
    // The session goes IDLE for `reason`, told to every sender; after
    // INTERRUPTED another sender's session follows, playing.
    void end_media(IdleReason reason);

private:
    using ConnectionPtr = std::shared_ptr<ReceiverConnection>;

    // Parameters by value: a coroutine outlives the caller's temporaries.
    boost::asio::awaitable<void> load(ConnectionPtr from, CastMessage message, QJsonObject payload);
    // A decoder that fails once playback has begun: the session goes IDLE
    // with ERROR a moment after it started.
    boost::asio::awaitable<void> fail_playback_soon(int media_session_id);
    // `reason`, when given, goes to the log.
    void stall_load(const QJsonObject& payload, const QString& reason = {});
    void on_session_command(const ConnectionPtr& from, const CastMessage& message, const QJsonObject& payload);

    QJsonObject media_status(const QJsonValue& request_id, const std::optional<IdleReason>& idle_reason = {}) const;
    // Unsolicited status to every sender on the app's channel.
    void broadcast_media_status(const std::optional<IdleReason>& idle_reason = {});
    MediaSession new_session(QJsonObject media, QString player_state);

    boost::asio::any_io_executor _executor;
    const SimOptions& _options;
    const FaultSettings& _faults;
    SenderConnections& _senders;
    EventLog& _log;
    std::optional<Instance> _running;
    std::optional<MediaSession> _session;
    int _launches = 0;
    int _media_sessions = 0;
    int _loads_started = 0;
    LoadFetches _fetches;
    // Last, so that its ffprobe thread is joined first.
    DecoderCheck _decoders;
};

}  // namespace reelhome::sim
