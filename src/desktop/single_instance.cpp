#include "single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QUrl>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace reelhome {
namespace {

Q_LOGGING_CATEGORY(instance_log, "reelhome.instance")

constexpr int connect_wait_ms = 2000;
// The window answers from its event loop, which a dialog of its own keeps
// running.
constexpr int answer_wait_ms = 5000;

QString default_name()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("reelhome-instance"));
    return QStringLiteral("reelhome-instance-%1").arg(::getuid());
}

// Whether the other end of a connected local socket runs as this user: a
// socket in a shared temporary folder could be anybody's.
bool peer_is_this_user(qintptr descriptor)
{
#if defined(__linux__)
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(descriptor), &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#endif
}

// One line: the movie as an encoded file URL, so no character of a file
// name can end it early; an empty line asks only for the window.
QByteArray request_line(const QString& movie)
{
    return (movie.isEmpty() ? QByteArray() : QUrl::fromLocalFile(movie).toEncoded()) + '\n';
}

QString movie_of(const QByteArray& line)
{
    const QByteArray url = line.trimmed();
    return url.isEmpty() ? QString() : QUrl::fromEncoded(url).toLocalFile();
}

}  // namespace

SingleInstance::SingleInstance(std::optional<QString> name, QObject* parent)
    : QObject(parent), _name(name.value_or(default_name()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::hand_over(const QString& movie)
{
    QLocalSocket socket;
    socket.connectToServer(_name);
    if (!socket.waitForConnected(connect_wait_ms))
        return false;
    if (!peer_is_this_user(socket.socketDescriptor())) {
        qCWarning(instance_log) << "ignoring" << _name << ": it belongs to another user";
        return false;
    }
    socket.write(request_line(movie));
    if (!socket.waitForBytesWritten(connect_wait_ms))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answer_wait_ms))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);
    if (_server->listen(_name))
        return true;
    // A socket nobody answers on was left by a Reelhome that was killed.
    QLocalSocket probe;
    probe.connectToServer(_name);
    if (probe.waitForConnected(connect_wait_ms))
        return false;
    QLocalServer::removeServer(_name);
    if (_server->listen(_name))
        return true;
    qCInfo(instance_log) << "a second start will open a window of its own:" << _server->errorString();
    return false;
}

void SingleInstance::_accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peer_is_this_user(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QString movie = movie_of(socket->readLine());
            socket->write("ok\n");
            socket->disconnectFromServer();
            Q_EMIT movie_handed_over(movie);
        });
    }
}

}  // namespace reelhome
