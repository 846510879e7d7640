#include "event_log.h"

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
    file_ = std::fopen(QFile::encodeName(*path).constData(), "a");
    if (!file_)
        throw std::system_error(errno, std::generic_category(), "Cannot open the log file " + path->toStdString());
}

EventLog::~EventLog()
{
    if (file_)
        std::fclose(file_);
}

void EventLog::write(const QString& event, QJsonObject fields)
{
    if (!file_)
        return;
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch() / 1000.0);
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line.append('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), file_);
    std::fflush(file_);
}

}  // namespace reelhome::sim
