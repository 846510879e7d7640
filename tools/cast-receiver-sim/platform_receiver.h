#pragma once

#include "cast-receiver-sim/event_log.h"
#include "cast-receiver-sim/fault_settings.h"
#include "cast-receiver-sim/sim_options.h"
#include "cast/cast_frame.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

namespace reelhome::sim {

class HeldSends;
class MediaReceiverApp;
class ReceiverConnection;
class SenderConnections;

// receiver-0, which every sender talks to first: which apps run, the device
// volume, and the receiver status that tells them. What it sends waits for
// a waking TV.
class PlatformReceiver {
public:
    PlatformReceiver(const SimOptions& options, const FaultSettings& faults, SenderConnections& senders,
                     HeldSends& held, MediaReceiverApp& media_app, EventLog& log);

    void on_message(const std::shared_ptr<ReceiverConnection>& from, const CastMessage& message,
                    const QJsonObject& payload);
    // The media app's transport says CLOSE to each sender; `successor`, if
    // any, is the app that now holds the screen.
    void close_app(const std::optional<QString>& successor);

private:
    using ConnectionPtr = std::shared_ptr<ReceiverConnection>;

    void launch(const ConnectionPtr& from, const CastMessage& request, const QJsonValue& request_id);
    void broadcast_receiver_status(const ConnectionPtr& asker, const CastMessage& request,
                                   const QJsonValue& request_id);
    QJsonObject receiver_status(const QJsonValue& request_id) const;

    const FaultSettings& _faults;
    SenderConnections& _senders;
    HeldSends& _held;
    MediaReceiverApp& _media_app;
    EventLog& _log;
    double _volume_level;
    bool _volume_reported;
    bool _muted = false;
    // Set while another sender's app holds the screen.
    std::optional<QString> _other_app_id;
};

}  // namespace reelhome::sim
