/*
 * Follows a growing text file and passes its lines to a callback. The constructor starts a
 * coroutine that reads what lies beyond the last offset, cuts it at newlines and sleeps on a timer
 * before looking again. Offset and unfinished text live in the coroutine's frame.
 */
#include "cast-receiver-sim/control_file.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QByteArray>
#include <QFile>

#include <chrono>

namespace reelhome::sim {

namespace asio = boost::asio;

namespace {

// Short enough that a test hardly waits; inotify would tie the simulator
// to Linux.
constexpr auto poll_interval = std::chrono::milliseconds(50);

}  // namespace

ControlFile::ControlFile(asio::any_io_executor executor, QString path, std::function<void(const QString&)> on_line)
    : _executor(std::move(executor)), _path(std::move(path)), _on_line(std::move(on_line))
{
    // The coroutine uses the members through this object, which must stay alive as long as the
    // executor may resume it.
    asio::co_spawn(_executor, watch(), asio::detached);
}

asio::awaitable<void> ControlFile::watch()
{
    // A line being written counts once its newline has arrived.
    qint64 consumed = 0;
    // Held as bytes: after "a\nb" the callback gets "a" while "b" waits here, and a UTF-8
    // character split between two reads is decoded whole.
    QByteArray pending;
    asio::steady_timer tick(_executor);
    for (;;) {
        QFile file(_path);
        // A file that is missing or has not grown is tried again at the next tick.
        if (file.open(QIODevice::ReadOnly) && file.size() > consumed && file.seek(consumed)) {
            const QByteArray more = file.readAll();
            consumed += more.size();
            pending += more;
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                if (!line.isEmpty())
                    _on_line(line);
            }
        }
        tick.expires_after(poll_interval);
        co_await tick.async_wait(asio::use_awaitable);
    }
}

}  // namespace reelhome::sim
