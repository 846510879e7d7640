/*
 * Answers requests sent to receiver-0 for status, launch, stop and volume. on_message checks a
 * request, changes the volume or the running app, and hands the answer to _held as a callback, so
 * the state may already have moved on when the answer goes out. LAUNCH differs: there the app
 * itself starts inside the callback. receiver_status reads _media_app, _other_app_id and the
 * volume fields at the moment of the call, which is why the callbacks call it and not the code
 * that queues them. Nothing here takes a lock; the state relies on the single I/O thread.
 */
#include "cast-receiver-sim/platform_receiver.h"

#include "cast-receiver-sim/cast_replies.h"
#include "cast-receiver-sim/held_sends.h"
#include "cast-receiver-sim/media_receiver_app.h"
#include "cast-receiver-sim/receiver_connection.h"
#include "cast-receiver-sim/sender_connections.h"
#include "cast/cast_json.h"
#include "cast/cast_namespaces.h"

#include <QJsonArray>

namespace reelhome::sim {

namespace {

const QString media_receiver_name = QStringLiteral("Default Media Receiver");

}  // namespace

// Apart from the volume options, which are copied, everything is held by reference, so the
// caller's objects must outlive this one.
PlatformReceiver::PlatformReceiver(const SimOptions& options, const FaultSettings& faults, SenderConnections& senders,
                                   HeldSends& held, MediaReceiverApp& media_app, EventLog& log)
    : _faults(faults),
      _senders(senders),
      _held(held),
      _media_app(media_app),
      _log(log),
      _volume_level(options.volume),
      _volume_reported(options.report_volume)
{
}

// Pass the asker's requestId to answer a request, or 0 for a status nobody asked for. With no app
// on the screen, "applications" is still present, as an empty array.
QJsonObject PlatformReceiver::receiver_status(const QJsonValue& request_id) const
{
    QJsonArray applications;
    if (const auto& app = _media_app.running()) {
        applications.append(QJsonObject{
            {QStringLiteral("appId"), cast_ns::default_media_receiver_app_id},
            {QStringLiteral("displayName"), media_receiver_name},
            {QStringLiteral("sessionId"), app->session_id},
            {QStringLiteral("transportId"), app->transport_id},
            {QStringLiteral("statusText"), QStringLiteral("Ready To Cast")},
            {QStringLiteral("isIdleScreen"), false},
            {QStringLiteral("namespaces"), QJsonArray{QJsonObject{{QStringLiteral("name"), cast_ns::media}}}},
        });
    }
    // launch clears _other_app_id before it starts the media app, and close_app sets it only after
    // closing that app, so the list holds at most one entry.
    if (_other_app_id) {
        applications.append(QJsonObject{
            {QStringLiteral("appId"), *_other_app_id},
            {QStringLiteral("displayName"), QStringLiteral("Another App")},
            {QStringLiteral("sessionId"), QStringLiteral("other-session")},
            {QStringLiteral("transportId"), QStringLiteral("other-transport")},
            {QStringLiteral("isIdleScreen"), false},
        });
    }
    QJsonObject status{{QStringLiteral("applications"), applications},
                       {QStringLiteral("isActiveInput"), true},
                       {QStringLiteral("isStandBy"), false}};
    // Without the volume option the whole object is left out until a SET_VOLUME with a level is
    // accepted. One that only sets "muted" is stored and broadcast, but does not make the volume
    // appear.
    if (_volume_reported) {
        status.insert(QStringLiteral("volume"),
                      QJsonObject{{QStringLiteral("controlType"), QStringLiteral("attenuation")},
                                  {QStringLiteral("level"), _volume_level},
                                  {QStringLiteral("muted"), _muted},
                                  {QStringLiteral("stepInterval"), 0.05}});
    }
    QJsonObject payload = typed("RECEIVER_STATUS", request_id);
    payload.insert(QStringLiteral("status"), status);
    return payload;
}

// The asker's copy carries its own requestId so that it can match the answer; the others get 0 and
// the destination "*". The status is built afresh for each connection from the current state.
void PlatformReceiver::broadcast_receiver_status(const ConnectionPtr& asker, const CastMessage& request,
                                                 const QJsonValue& request_id)
{
    reply(asker, request, receiver_status(request_id));
    // Every other sender hears of the change too, as unsolicited status.
    for (const auto& other : _senders.open()) {
        if (other == asker)
            continue;
        other->send(make_json_message(cast_ns::platform_receiver_id, QStringLiteral("*"), cast_ns::receiver,
                                      receiver_status(0)));
    }
}

// Refusals are decided on the state at arrival, not at the time the answer leaves. STOP and
// SET_VOLUME also change the state at once, so a GET_STATUS still waiting in _held reports the
// result of a STOP that came after it.
void PlatformReceiver::on_message(const ConnectionPtr& from, const CastMessage& message, const QJsonObject& payload)
{
    const QString type = message_type(payload);
    const QJsonValue request_id = payload.value(QStringLiteral("requestId"));
    // Statuses are made as they go out: a late one tells the state of the
    // moment it is sent, as a TV that has just woken would.
    auto answer = [&](const QJsonObject& fixed) {
        // Everything is captured by value because the callback may run after on_message has
        // returned. The shared pointer keeps the connection object alive until then; if it has
        // closed meanwhile, its send does nothing.
        _held.send_when_awake([from, message, fixed] { reply(from, message, fixed); });
    };
    auto tell_every_sender = [&] {
        _held.send_when_awake(
            [this, from, message, request_id] { broadcast_receiver_status(from, message, request_id); });
    };
    if (type == QLatin1String("GET_STATUS")) {
        _held.send_when_awake([this, from, message, request_id] { reply(from, message, receiver_status(request_id)); });
    } else if (type == QLatin1String("LAUNCH")) {
        // A missing or non-string appId reads as an empty string and so gets NOT_FOUND too.
        if (payload.value(QStringLiteral("appId")).toString() != cast_ns::default_media_receiver_app_id) {
            QJsonObject error = typed("LAUNCH_ERROR", request_id);
            error.insert(QStringLiteral("reason"), QStringLiteral("NOT_FOUND"));
            answer(error);
            return;
        }
        // Tested after the app id, so an unknown app still gets its LAUNCH_ERROR while the switch
        // is on.
        if (_faults.on(Fault::ignore_launch)) {
            _log.write(QStringLiteral("ignored"),
                       {{QStringLiteral("connection"), from->id()},
                        {QStringLiteral("namespace"), cast_ns::receiver},
                        {QStringLiteral("reason"), QStringLiteral("LAUNCH ignored by a fault switch")}});
            return;
        }
        // The app starts as its answer goes out: a sender cannot reach it, or
        // see it in a status, any sooner.
        _held.send_when_awake([this, from, message, request_id] { launch(from, message, request_id); });
    } else if (type == QLatin1String("STOP")) {
        const auto& app = _media_app.running();
        // Only the media app can be stopped. While another app holds the screen running() is
        // empty, and even that app's own session id gets INVALID_SESSION_ID.
        if (!app || payload.value(QStringLiteral("sessionId")).toString() != app->session_id) {
            answer(invalid_request(request_id, "INVALID_SESSION_ID"));
            return;
        }
        _media_app.close();
        tell_every_sender();
    } else if (type == QLatin1String("SET_VOLUME")) {
        const QJsonObject volume = payload.value(QStringLiteral("volume")).toObject();
        const QJsonValue level = volume.value(QStringLiteral("level"));
        const QJsonValue muted = volume.value(QStringLiteral("muted"));
        // Both fields are checked before either is stored, so a refused request changes nothing.
        // {"level": 0.4} passes, as do the limits 0 and 1; {"level": 1.2} fails, {"level": 0.4,
        // "muted": "yes"} fails as a whole, and an empty or missing volume object fails because it
        // asks for nothing.
        if ((!level.isUndefined() && (!level.isDouble() || level.toDouble() < 0 || level.toDouble() > 1)) ||
            (!muted.isUndefined() && !muted.isBool()) || (level.isUndefined() && muted.isUndefined())) {
            answer(invalid_request(request_id, "INVALID_PARAMS"));
            return;
        }
        if (level.isDouble()) {
            _volume_level = level.toDouble();
            _volume_reported = true;
        }
        if (muted.isBool())
            _muted = muted.toBool();
        tell_every_sender();
    } else {
        answer(invalid_request(request_id, "INVALID_COMMAND"));
    }
}

// Runs from the held callback. The other app must be cleared and the media app started before the
// broadcast, or the status would show the old screen; the log line also needs the started app,
// since it dereferences running().
void PlatformReceiver::launch(const ConnectionPtr& from, const CastMessage& request, const QJsonValue& request_id)
{
    _other_app_id.reset();
    _media_app.start();
    _log.write(QStringLiteral("launch"), {{QStringLiteral("transport_id"), _media_app.running()->transport_id}});
    broadcast_receiver_status(from, request, request_id);
}

// With no media app running this does nothing at all: no CLOSE, no status, and the successor is
// not recorded.
void PlatformReceiver::close_app(const std::optional<QString>& successor)
{
    const auto& app = _media_app.running();
    if (!app)
        return;
    // What a TV does when the user opens another app or turns it off: the
    // old app's transport says CLOSE to each sender, and the receiver status
    // lists only the app on the screen now, if any.
    const QString old_transport = app->transport_id;
    for (const auto& connection : _senders.open()) {
        if (!connection->has_channel(old_transport))
            continue;
        // The CLOSE is sent directly while the status below goes through _held, so a sender learns
        // that its transport is gone even if the status has to wait. Dropping the channel on this
        // side has the same effect as a CLOSE from the sender: it must CONNECT again.
        connection->send(make_json_message(old_transport, connection->sender_id, cast_ns::connection,
                                           {{QStringLiteral("type"), QStringLiteral("CLOSE")}}));
        connection->close_channel(old_transport);
    }
    _media_app.close();
    _other_app_id = successor;
    // The connections are looked up when the callback runs, so a sender that connects to
    // receiver-0 during the wait is told too. An open channel implies a CONNECT was seen, so
    // sender_id is that sender's own id here and no longer the initial "*".
    _held.send_when_awake([this] {
        for (const auto& connection : _senders.open())
            if (connection->has_channel(cast_ns::platform_receiver_id))
                connection->send(make_json_message(cast_ns::platform_receiver_id, connection->sender_id,
                                                   cast_ns::receiver, receiver_status(0)));
    });
}

}  // namespace reelhome::sim
