/*
 * Starts a dbus-daemon as a child process with a configuration written to a temporary folder,
 * learns the bus address from what the daemon prints, and opens named connections to it. The
 * constructor returns only once a whole address line has arrived, so connect() can be called right
 * away. The names given to connect() are kept so that the destructor can drop those connections
 * before it ends the daemon.
 */
#include "private_bus.h"

#include "media/locate_binary.h"

#include <QDBusError>
#include <QFile>

#include <stdexcept>

#include <poll.h>
#include <unistd.h>

namespace reelhome::testing {

PrivateBus::PrivateBus()
{
    // Static, so the search runs once per process and its result, even an empty one, serves later
    // buses too.
    static const std::optional<QString> daemon = locate_binary(QStringLiteral("dbus-daemon"));
    if (!daemon)
        throw std::runtime_error("no dbus-daemon found (Debian: apt install dbus)");
    if (!_dir.isValid())
        throw std::runtime_error("cannot make a folder for a private bus");
    // No <servicedir>: a call to a name nobody owns fails at once instead
    // of starting the machine's portal or logind stand-ins.
    QFile config(_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the private bus's configuration");
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(_dir.filePath(QStringLiteral("bus")))
                     .toUtf8());
    // Closing flushes the buffered text to disk, which has to happen before the daemon reads the
    // file.
    config.close();
    // The address goes to descriptor 2, the error stream read below. Without --nofork the daemon
    // could move to another process, out of reach of terminate().
    _daemon = ChildProcess::spawn(
        {daemon->toStdString(), "--nofork", "--print-address=2", "--config-file=" + config.fileName().toStdString()});
    // The daemon prints its address once it listens.
    std::string printed;
    pollfd readable{_daemon->error_fd(), POLLIN, 0};
    // One read may bring only part of the line, so pieces are gathered until a newline shows up.
    // Each poll waits up to 10 seconds; a timeout, an error or the end of the stream leaves the
    // loop without a newline, and the check below then throws with whatever was printed.
    while (printed.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
        char piece[256];
        const ssize_t got = ::read(_daemon->error_fd(), piece, sizeof piece);
        if (got <= 0)
            break;
        printed.append(piece, static_cast<std::size_t>(got));
    }
    if (printed.find('\n') == std::string::npos)
        throw std::runtime_error("dbus-daemon did not start: " + printed);
    _address = QString::fromStdString(printed.substr(0, printed.find('\n'))).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : _connections)
        QDBusConnection::disconnectFromBus(name);
    _daemon->terminate();
    _daemon->wait_for(std::chrono::seconds(5));
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    // Qt keeps connections by name for the whole process and hands back the existing one when a
    // name is in use, so names must differ even between two buses that live at the same time.
    _connections << name;
    QDBusConnection connection = QDBusConnection::connectToBus(_address, name);
    if (!connection.isConnected())
        throw std::runtime_error("cannot connect to the private bus: " +
                                 connection.lastError().message().toStdString());
    return connection;
}

}  // namespace reelhome::testing
