#pragma once

#include "base/unique_fd.h"
#include "desktop/sleep_blocker.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace reelhome {

// Holds off sleep through logind's inhibitor lock on the system bus: the
// lock lasts as long as the descriptor logind hands out stays open. Where
// there is no logind (a container, a sandbox, a system without systemd) it
// asks the desktop portal on the session bus instead, whose lock lasts until
// its request is closed. Every call is asynchronous; answers come back on
// the GUI thread, and one that arrives after unblock() is given back at once.
class DBusSleepBlocker : public QObject, public SleepBlocker {
    Q_OBJECT
public:
    DBusSleepBlocker(QDBusConnection system_bus, QDBusConnection session_bus, QObject* parent = nullptr);
    ~DBusSleepBlocker() override;

    void block(const QString& reason) override;
    void unblock() override;

private:
    void _ask_logind(const QString& reason, int round);
    void _ask_portal(const QString& reason, int round);
    void _close_portal_request(const QString& handle);
    bool _current(int round) const { return _wanted && round == _round; }

    QDBusConnection _system_bus;
    QDBusConnection _session_bus;
    bool _wanted = false;
    // Each block() starts a round; answers of an older round are stale.
    int _round = 0;
    UniqueFd _logind_lock;
    QString _portal_request;
};

}  // namespace reelhome
