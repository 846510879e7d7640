/*
 * Answers the sleep-inhibit calls of logind and the desktop portal on a given bus, and records
 * them for tests. Each constructor exports its object before claiming the service name, so a
 * client that sees the name finds the object there. Release shows in two ways: a logind lock by
 * its pipe hanging up, a portal request by Close() reaching its request object.
 */
#include "fake_sleep_services.h"

#include <QDBusError>
#include <QDBusObjectPath>

#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace reelhome::testing {

FakeLogind::FakeLogind(QDBusConnection bus)
{
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1")))
        throw std::runtime_error("cannot stand in for logind: " + bus.lastError().message().toStdString());
}

bool FakeLogind::Lock::released() const
{
    // With a zero timeout poll() only looks; POLLHUP is reported unasked once no write end remains
    // open.
    pollfd hang_up{lock_read_end.get(), POLLIN, 0};
    return ::poll(&hang_up, 1, 0) == 1 && (hang_up.revents & POLLHUP) != 0;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the lock");
    // The reply takes a copy of the write end; ours goes at once.
    QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    _locks.push_back(Lock{QStringList{what, who, why, mode}, UniqueFd(ends[0])});
    return lock;
}

FakePortal::FakePortal(QDBusConnection bus) : _bus(bus)
{
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        throw std::runtime_error("cannot stand in for the portal: " + bus.lastError().message().toStdString());
}

QDBusObjectPath FakePortal::Inhibit(const QString& window, uint flags, const QVariantMap& options)
{
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t%1").arg(_calls.size());
    _calls.push_back({window, flags, options, handle, false});
    // The index is taken after the push, so it names the new call, and it stays valid when the
    // vector grows. The portal is the request's parent and deletes it.
    _bus.registerObject(handle, new FakePortalRequest(*this, _calls.size() - 1), QDBusConnection::ExportAllSlots);
    return QDBusObjectPath(handle);
}

}  // namespace reelhome::testing
