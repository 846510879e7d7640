/*
 * Turns block() and unblock() into asynchronous D-Bus calls, trying logind first and the desktop
 * portal when logind cannot be reached or refuses. What is held afterwards is either a descriptor
 * or a portal request path, and unblock() gives back whichever is there. Because an answer may
 * come after the caller has changed its mind, each handler checks its round number before it keeps
 * a lock or tries the portal.
 */
#include "desktop/dbus_sleep_blocker.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QVariantMap>

#include <fcntl.h>

namespace reelhome {
namespace {

Q_LOGGING_CATEGORY(sleep_log, "reelhome.sleep")

const QString logind_service = QStringLiteral("org.freedesktop.login1");
const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");

// The portal's flags: 4 suspending, 8 the session going idle.
constexpr unsigned portal_suspend_and_idle = 4 | 8;

// Runs `handle` with the finished call once its answer is in, on the
// connection's receiving thread's event loop (the GUI thread here).
template <typename Handle>
void when_answered(const QDBusPendingCall& call, QObject* context, Handle handle)
{
    // The watcher is a child of the context, so if the context is destroyed first, the handler
    // never runs on a dead object. It is deleted later because it is still emitting its signal
    // here.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, handle] {
        handle(*watcher);
        watcher->deleteLater();
    });
}

}  // namespace

DBusSleepBlocker::DBusSleepBlocker(QDBusConnection system_bus, QDBusConnection session_bus, QObject* parent)
    : QObject(parent), _system_bus(std::move(system_bus)), _session_bus(std::move(session_bus))
{
}

DBusSleepBlocker::~DBusSleepBlocker()
{
    unblock();
}

void DBusSleepBlocker::block(const QString& reason)
{
    if (_wanted)
        return;
    _wanted = true;
    // With block(), unblock(), block(), the first answer carries round 1 while the current round
    // is 2. The wanted flag alone is true again by then and could not tell them apart.
    ++_round;
    // This tests only the bus connection. A bus without logind shows up as an error reply, and the
    // handler then turns to the portal.
    if (_system_bus.isConnected())
        _ask_logind(reason, _round);
    else
        _ask_portal(reason, _round);
}

void DBusSleepBlocker::unblock()
{
    // Cleared first, so that answers still on their way count as stale.
    _wanted = false;
    _logind_lock.reset();
    // The exchange empties the member, so a second unblock() does not close the same request
    // again.
    if (!_portal_request.isEmpty())
        _close_portal_request(std::exchange(_portal_request, QString()));
}

void DBusSleepBlocker::_ask_logind(const QString& reason, int round)
{
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(logind_service, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // In block mode the lock holds until it is released; logind's delay mode would only postpone
    // sleep for a limited time.
    inhibit << QStringLiteral("sleep:idle") << QStringLiteral("Reelhome") << reason << QStringLiteral("block");
    when_answered(_system_bus.asyncCall(inhibit), this, [this, reason, round](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
        if (reply.isError()) {
            qCInfo(sleep_log) << "logind would not keep the computer awake:" << reply.error().message();
            if (_current(round))
                _ask_portal(reason, round);
            return;
        }
        // The reply keeps its own copy, closed with it; ours is the lock.
        UniqueFd lock(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
        // A stale lock is not stored, so its descriptor closes at the end of this handler and
        // logind lets go.
        if (_current(round))
            _logind_lock = std::move(lock);
    });
}

void DBusSleepBlocker::_ask_portal(const QString& reason, int round)
{
    // Nothing is left to try. The wanted flag stays set, so another block() returns early until
    // unblock() has been called.
    if (!_session_bus.isConnected()) {
        qCInfo(sleep_log) << "no way to keep the computer awake: neither logind nor the desktop portal answers";
        return;
    }
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(portal_service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    inhibit << QString() << portal_suspend_and_idle << QVariantMap{{QStringLiteral("reason"), reason}};
    when_answered(_session_bus.asyncCall(inhibit), this, [this, round](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<QDBusObjectPath> reply = call;
        if (reply.isError()) {
            qCInfo(sleep_log) << "the desktop portal would not keep the computer awake:" << reply.error().message();
            return;
        }
        // A late grant is an open request at the portal, which has to be closed explicitly, as no
        // descriptor ends it.
        if (_current(round))
            _portal_request = reply.value().path();
        else
            _close_portal_request(reply.value().path());
    });
}

void DBusSleepBlocker::_close_portal_request(const QString& handle)
{
    const QDBusMessage close = QDBusMessage::createMethodCall(
        portal_service, handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
    when_answered(_session_bus.asyncCall(close), this, [](QDBusPendingCallWatcher& call) {
        if (call.isError())
            qCInfo(sleep_log) << "the desktop portal's sleep lock did not close:" << call.error().message();
    });
}

}  // namespace reelhome
