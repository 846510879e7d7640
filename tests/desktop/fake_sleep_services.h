#pragma once

#include "base/unique_fd.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace reelhome::testing {

// Stands in for logind's Manager on a private bus: records each Inhibit and
// hands out the write end of a pipe as the lock, keeping the read end, so a
// test sees the lock let go as the pipe's hang-up.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Registers org.freedesktop.login1 on `bus`; throws when it cannot.
    explicit FakeLogind(QDBusConnection bus);

    struct Lock {
        QStringList arguments;  // what, who, why, mode
        UniqueFd lock_read_end;
        // Whether every copy of the handed-out descriptor is closed.
        bool released() const;
    };
    std::vector<Lock>& locks() { return _locks; }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    std::vector<Lock> _locks;
};

// Stands in for the desktop portal's Inhibit on a private bus: records each
// call and each Close of the request it handed out.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit FakePortal(QDBusConnection bus);

    struct Call {
        QString window;
        uint flags = 0;
        QVariantMap options;
        QString handle;
        bool closed = false;
    };
    std::vector<Call>& calls() { return _calls; }

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options);

private:
    friend class FakePortalRequest;
    QDBusConnection _bus;
    std::vector<Call> _calls;
};

// One request the portal handed out.
class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakePortalRequest(FakePortal& portal, std::size_t index) : QObject(&portal), _portal(portal), _index(index) {}

public Q_SLOTS:
    void Close() { _portal._calls.at(_index).closed = true; }

private:
    FakePortal& _portal;
    std::size_t _index;
};

}  // namespace reelhome::testing
