#pragma once

#include "base/child_process.h"

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace reelhome::testing {

// A dbus-daemon of the test's own, listening on a socket in a temporary
// folder, ended with the object. It activates no services, so nothing of
// the machine's desktop starts on it; the machine's own buses are never
// touched. Tests use one as the session bus and another as the system bus.
class PrivateBus {
public:
    // Throws std::runtime_error when the daemon does not start.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return _address; }
    // A connection of its own under `name`, disconnected with the bus.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir _dir;
    std::unique_ptr<ChildProcess> _daemon;
    QString _address;
    QStringList _connections;
};

}  // namespace reelhome::testing
