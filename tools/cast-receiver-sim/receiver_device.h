#pragma once

#include "cast-receiver-sim/control_file.h"
#include "cast-receiver-sim/event_log.h"
#include "cast-receiver-sim/fault_actions.h"
#include "cast-receiver-sim/fault_settings.h"
#include "cast-receiver-sim/held_sends.h"
#include "cast-receiver-sim/media_receiver_app.h"
#include "cast-receiver-sim/platform_receiver.h"
#include "cast-receiver-sim/sender_connections.h"
#include "cast-receiver-sim/sim_options.h"
#include "cast/cast_frame.h"

#include <boost/asio/any_io_executor.hpp>

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace reelhome::sim {

class ReceiverConnection;

// The receiver every sender connected to it shares: it takes each message
// to the part that answers its namespace, and carries out the control
// file's lines through the fault table. All calls come from the one I/O
// thread.
class ReceiverDevice : private FaultActions {
public:
    ReceiverDevice(boost::asio::any_io_executor executor, const SimOptions& options, EventLog& log);

    ReceiverDevice(const ReceiverDevice&) = delete;
    ReceiverDevice& operator=(const ReceiverDevice&) = delete;

    void connection_opened(ReceiverConnection& connection);
    void connection_closed(ReceiverConnection& connection, const QString& reason);
    void on_message(const std::shared_ptr<ReceiverConnection>& connection, const CastMessage& message);
    void log_sent(const ReceiverConnection& connection, const CastMessage& message);
    void log_malformed(const ReceiverConnection& connection, const QString& error);

    // One line of the control file, as the fault table reads it. Unknown
    // lines are logged and skipped.
    void run_command(const QString& line);

private:
    void on_connection_message(const std::shared_ptr<ReceiverConnection>& from, const CastMessage& message);

    void end_media(IdleReason reason) override;
    void close_app_for_another() override;
    void go_to_standby() override;
    void drop_connections() override;

    EventLog& _log;
    FaultSettings _faults;
    SenderConnections _senders;
    HeldSends _held;
    MediaReceiverApp _media_app;
    PlatformReceiver _platform;
    std::optional<ControlFile> _control;
};

}  // namespace reelhome::sim
