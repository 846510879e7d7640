#include "desktop/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <memory>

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
constexpr int retry_wait_ms = 200;
// Only another start holds the lock, for as long as a probe and a listen
// take.
constexpr int lock_wait_ms = 3000;
// Far beyond any real request; a peer that sends more is not a Reelhome.
constexpr qint64 longest_line = 64 * 1024;
constexpr qsizetype most_movies = 10000;

QString default_name()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("reelhome-instance"));
    return QStringLiteral("reelhome-instance-%1").arg(::getuid());
}

// Beside the socket, where QLocalServer puts a name that is not a path.
QString lock_path(const QString& name)
{
    const QString socket = QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name);
    return socket + QStringLiteral(".lock");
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

// One line per movie, each an encoded file URL so that no character of a
// file name can end it early, and an empty line to end the request: no
// movie at all asks only for the window.
QByteArray request_of(const QStringList& movies)
{
    QByteArray request;
    for (const QString& movie : movies) {
        if (!movie.isEmpty())
            request += QUrl::fromLocalFile(movie).toEncoded() + '\n';
    }
    return request + '\n';
}

QString movie_of(const QByteArray& line)
{
    return QUrl::fromEncoded(line).toLocalFile();
}

}  // namespace

SingleInstance::SingleInstance(std::optional<QString> name, QObject* parent)
    : QObject(parent), _name(name.value_or(default_name()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::hand_over(const QStringList& movies, int attempts)
{
    QLocalSocket socket;
    for (int attempt = 1;; ++attempt) {
        socket.connectToServer(_name);
        if (socket.waitForConnected(connect_wait_ms))
            break;
        if (attempt >= attempts)
            return false;
        QThread::msleep(retry_wait_ms);
    }
    if (!peer_is_this_user(socket.socketDescriptor())) {
        qCWarning(instance_log) << "ignoring" << _name << ": it belongs to another user";
        return false;
    }
    socket.write(request_of(movies));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(connect_wait_ms))
            return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answer_wait_ms))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

SingleInstance::Listening SingleInstance::listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);

    // With its access set, QLocalServer binds beside the name and renames
    // onto it, replacing a socket a live window listens on; and two starts
    // that both found the socket dead would both remove and listen. So
    // whether someone answers is asked first, one start at a time.
    QLockFile lock(lock_path(_name));
    if (!lock.tryLock(lock_wait_ms))
        qCInfo(instance_log) << "listening without" << lock.fileName() << ":" << lock.error();
    QLocalSocket probe;
    probe.connectToServer(_name);
    if (probe.waitForConnected(connect_wait_ms))
        return Listening::other_window;
    // A socket nobody answers on was left by a Reelhome that was killed.
    QLocalServer::removeServer(_name);
    if (_server->listen(_name))
        return Listening::started;
    qCInfo(instance_log) << "a second start will open a window of its own:" << _server->errorString();
    return Listening::failed;
}

void SingleInstance::_accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peer_is_this_user(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        auto movies = std::make_shared<QStringList>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, movies] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                if (!line.isEmpty()) {
                    if (movies->size() >= most_movies) {
                        socket->abort();
                        return;
                    }
                    *movies << movie_of(line);
                    continue;
                }
                // One request per connection: whatever follows is not read.
                QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                socket->write("ok\n");
                socket->disconnectFromServer();
                // After this handler: the window may open a message box,
                // whose loop must not run while the socket is being read.
                QMetaObject::invokeMethod(
                    this, [this, taken = *movies] { Q_EMIT movies_handed_over(taken); }, Qt::QueuedConnection);
                return;
            }
            if (socket->bytesAvailable() > longest_line)
                socket->abort();
        });
    }
}

}  // namespace reelhome
