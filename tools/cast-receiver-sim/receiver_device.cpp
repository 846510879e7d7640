/*
 * Joins the simulator's parts and routes between them. Connections report opening, closing and
 * incoming messages here; on_message decodes the payload, logs it and passes it on by namespace to
 * the channel bookkeeping, the heartbeat answer, _platform or _media_app. The other way in is the
 * control file: run_command stores a changed fault setting in _faults, which the parts read by
 * reference, and then runs the action tied to it, which comes back through the FaultActions
 * overrides. A sender must CONNECT to a destination before receiver or media messages to it are
 * answered.
 */
#include "cast-receiver-sim/receiver_device.h"

#include "cast-receiver-sim/cast_replies.h"
#include "cast-receiver-sim/receiver_connection.h"
#include "cast/cast_json.h"
#include "cast/cast_namespaces.h"

#include <string>

namespace reelhome::sim {

namespace {

// The app that takes the screen when close-app says another one opened.
const QString another_app_id = QStringLiteral("233637DE");

}  // namespace

// The parts hold references to one another, so the order of the members in the class matters.
// _control comes last and is filled in only here: its callback needs all the other parts, and it
// is destroyed before them.
ReceiverDevice::ReceiverDevice(boost::asio::any_io_executor executor, const SimOptions& options, EventLog& log)
    : _log(log),
      _faults(options.faults),
      _held(executor, _faults),
      _media_app(executor, options, _faults, _senders, log),
      _platform(options, _faults, _senders, _held, _media_app, log)
{
    if (options.control_path)
        _control.emplace(executor, *options.control_path, [this](const QString& line) { run_command(line); });
}

void ReceiverDevice::run_command(const QString& line)
{
    const std::optional<FaultChange> change = read_control_line(line);
    if (change) {
        const FaultEntry& entry = fault_entry(change->fault);
        // Read before the new value is stored, so that the action can compare old and new.
        const FaultValue was = _faults.value(change->fault);
        // An event keeps nothing; a setting is read by the part it changes.
        if (!std::holds_alternative<std::monostate>(entry.initial))
            _faults.set(change->fault, change->value);
        // The action runs after the setting is stored, so whatever it triggers already sees the
        // new value. The base class is private, but inside a member *this still converts to the
        // FaultActions the action expects.
        if (entry.act)
            entry.act(*this, was, change->value);
    }
    // Written last, so what the command caused appears in the log ahead of the command itself. A
    // line that could not be read gets "ok": false.
    _log.write(QStringLiteral("control"),
               {{QStringLiteral("command"), line}, {QStringLiteral("ok"), change.has_value()}});
}

void ReceiverDevice::end_media(IdleReason reason)
{
    _media_app.end_media(reason);
}

void ReceiverDevice::close_app_for_another()
{
    // The receiver status lists this app until the next successful LAUNCH replaces it.
    _platform.close_app(another_app_id);
}

void ReceiverDevice::go_to_standby()
{
    // A TV that has to wake went to standby first, which ended the media app.
    _platform.close_app(std::nullopt);
}

void ReceiverDevice::drop_connections()
{
    _senders.drop_all(QStringLiteral("dropped by the control file"));
}

void ReceiverDevice::connection_opened(ReceiverConnection& connection)
{
    _senders.add(connection);
    _log.write(QStringLiteral("connection"),
               {{QStringLiteral("state"), QStringLiteral("open")}, {QStringLiteral("connection"), connection.id()}});
}

// Called from within ReceiverConnection::close, which has already marked the connection closed;
// anything sent to it from here on is dropped.
void ReceiverDevice::connection_closed(ReceiverConnection& connection, const QString& reason)
{
    _senders.remove(connection);
    _log.write(QStringLiteral("connection"), {{QStringLiteral("state"), QStringLiteral("closed")},
                                              {QStringLiteral("connection"), connection.id()},
                                              {QStringLiteral("reason"), reason}});
}

void ReceiverDevice::log_sent(const ReceiverConnection& connection, const CastMessage& message)
{
    QJsonObject fields{{QStringLiteral("connection"), connection.id()},
                       {QStringLiteral("namespace"), message_namespace(message)},
                       {QStringLiteral("source"), message_source(message)},
                       {QStringLiteral("destination"), message_destination(message)}};
    // A payload that is not readable JSON only leaves the field out; logging must not stop the
    // message from being sent.
    try {
        fields.insert(QStringLiteral("payload"), read_json_payload(message));
    } catch (const FrameError&) {
    }
    _log.write(QStringLiteral("sent"), fields);
}

void ReceiverDevice::log_malformed(const ReceiverConnection& connection, const QString& error)
{
    _log.write(QStringLiteral("malformed"),
               {{QStringLiteral("connection"), connection.id()}, {QStringLiteral("error"), error}});
}

void ReceiverDevice::on_message(const std::shared_ptr<ReceiverConnection>& from, const CastMessage& message)
{
    const QString name_space = message_namespace(message);
    QJsonObject payload;
    // A payload that cannot be read ends the connection whatever its namespace, just like a broken
    // frame.
    try {
        payload = read_json_payload(message);
    } catch (const FrameError& error) {
        log_malformed(*from, QString::fromUtf8(error.what()));
        from->close(QStringLiteral("malformed payload"));
        return;
    }
    // Logged before routing, so a message that is turned away shows up twice: here as "message"
    // and then as "ignored" with the reason.
    _log.write(QStringLiteral("message"), {{QStringLiteral("connection"), from->id()},
                                           {QStringLiteral("namespace"), name_space},
                                           {QStringLiteral("source"), message_source(message)},
                                           {QStringLiteral("destination"), message_destination(message)},
                                           {QStringLiteral("payload"), payload}});

    const QString destination = message_destination(message);
    auto ignore = [&](const char* why) {
        _log.write(QStringLiteral("ignored"), {{QStringLiteral("connection"), from->id()},
                                               {QStringLiteral("namespace"), name_space},
                                               {QStringLiteral("reason"), QString::fromLatin1(why)}});
    };

    if (name_space == cast_ns::connection) {
        on_connection_message(from, message);
    } else if (name_space == cast_ns::heartbeat) {
        // Answered without a CONNECT and without going through _held, so a TV that is still waking
        // keeps up its heartbeat. Other heartbeat types, and PINGs under the no_heartbeat switch,
        // get neither an answer nor an "ignored" entry.
        if (message_type(payload) == QLatin1String("PING") && !_faults.on(Fault::no_heartbeat))
            reply(from, message, {{QStringLiteral("type"), QStringLiteral("PONG")}});
    } else if (name_space == cast_ns::receiver) {
        // Like a real receiver, nothing is answered on a channel the sender has
        // not opened with CONNECT.
        if (destination != cast_ns::platform_receiver_id)
            ignore("receiver messages go to receiver-0");
        else if (!from->has_channel(destination))
            ignore("no CONNECT to receiver-0 on this connection");
        else
            _platform.on_message(from, message, payload);
    } else if (name_space == cast_ns::media) {
        const auto& app = _media_app.running();
        // The comparison is with the app running now, so messages to the transport of an app that
        // has closed are ignored even if the sender has not noticed yet.
        if (!app || destination != app->transport_id)
            ignore("media messages go to the running application's transport id");
        else if (!from->has_channel(destination))
            ignore("no CONNECT to the application's transport id on this connection");
        else
            _media_app.on_message(from, message, payload);
    } else {
        ignore("unknown namespace");
    }
}

// The payload is parsed a second time, which cannot fail here because on_message has just read the
// same message.
void ReceiverDevice::on_connection_message(const std::shared_ptr<ReceiverConnection>& from, const CastMessage& message)
{
    const QString type = message_type(read_json_payload(message));
    const QString destination = message_destination(message);
    if (type == QLatin1String("CLOSE")) {
        // Ends only the virtual connection to this destination; the TLS connection and its other
        // channels stay open.
        from->close_channel(destination);
        return;
    }
    if (type != QLatin1String("CONNECT"))
        return;
    // The destination is not checked: a channel to an unknown id can be opened, and the routing in
    // on_message decides whether it is of any use.
    from->open_channel(destination);
    // Has to be read before saw_connect is set below. Senders usually CONNECT to receiver-0 first
    // and to the app's transport later; the later CONNECT opens its channel but leaves sender_id
    // alone.
    const bool first = !from->saw_connect;
    if (first)
        from->sender_id = message_source(message);
    from->saw_connect = true;
    // Applies to every CONNECT while the switch is on, whereas the garbage frame is sent at most
    // once per connection.
    if (_faults.on(Fault::drop_after_connect)) {
        from->close(QStringLiteral("dropped after CONNECT"));
        return;
    }
    if (_faults.on(Fault::garbage_frame) && first) {
        // A length that fits, followed by bytes that are no protobuf message:
        // an over-long varint as the first field key.
        std::string garbage("\x00\x00\x00\x10", 4);
        // The prefix is a big-endian length of 16, matched by 16 bytes here, so the sender's
        // framing accepts the frame and its protobuf parser fails. 0xff has the continuation bit
        // set, and a varint may take ten bytes at most, so the key never ends. The prefix is built
        // with an explicit size of 4 because its leading zero bytes would otherwise end the
        // string.
        garbage.append(16, '\xff');
        from->send_raw(std::move(garbage));
        _log.write(QStringLiteral("garbage"), {{QStringLiteral("connection"), from->id()}});
    }
}

}  // namespace reelhome::sim
