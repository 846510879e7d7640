/*
 * Appends events to a file as one compact JSON object per line, stamped with the time in seconds
 * since the epoch. Without a path the log stays closed and writes do nothing.
 */
#include "cast-receiver-sim/event_log.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <system_error>

namespace reelhome::sim {

EventLog::EventLog(const std::optional<QString>& path)
{
    if (!path)
        return;
    _file = std::fopen(QFile::encodeName(*path).constData(), "a");
    if (!_file)
        throw std::system_error(errno, std::generic_category(), "Cannot open the log file " + path->toStdString());
}

EventLog::~EventLog()
{
    if (_file)
        std::fclose(_file);
}

void EventLog::write(const QString& event, QJsonObject fields)
{
    if (!_file)
        return;
    // These two replace fields of the same name passed by the caller.
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch() / 1000.0);
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line.append('\n');
    // The line is built before locking; the lock keeps lines from different threads whole, and the
    // flush lets a reader see each event at once.
    std::lock_guard lock(_mutex);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), _file);
    std::fflush(_file);
}

}  // namespace reelhome::sim
