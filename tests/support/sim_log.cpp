/*
 * Turns the simulator's log file into JSON objects and searches them with predicates. Nothing is
 * cached: events() reads the whole file anew and the searches are built on it, so each sees the
 * lines written up to that moment. An index from one call fits a later one as long as the log only
 * grows.
 */
#include "support/sim_log.h"

#include <QFile>
#include <QJsonDocument>

#include <thread>

namespace reelhome::testing {

SimLog::SimLog(QString path) : _path(std::move(path)) {}

std::vector<QJsonObject> SimLog::events() const
{
    std::vector<QJsonObject> result;
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray data = file.readAll();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            break;
        const QJsonDocument line = QJsonDocument::fromJson(data.mid(start, end - start));
        // Lines that do not parse to an object are dropped and take no index, so an index counts
        // events, not lines.
        if (line.isObject())
            result.push_back(line.object());
        start = end + 1;
    }
    return result;
}

std::vector<QJsonObject> SimLog::events_matching(const Predicate& predicate) const
{
    std::vector<QJsonObject> result;
    for (const QJsonObject& event : events())
        if (predicate(event))
            result.push_back(event);
    return result;
}

std::optional<QJsonObject> SimLog::wait_for(const Predicate& predicate, std::chrono::milliseconds timeout,
                                            std::size_t from) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<QJsonObject> seen = events();
        for (std::size_t i = from; i < seen.size(); ++i)
            if (predicate(seen[i]))
                return seen[i];
        // Checked after the scan, so even a zero timeout looks at the log once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<std::size_t> SimLog::last_index(const Predicate& predicate) const
{
    const std::vector<QJsonObject> seen = events();
    // i stays one above the index, since an unsigned counter cannot go below zero: with 3 events
    // it runs 3, 2, 1 and tests 2, 1, 0.
    for (std::size_t i = seen.size(); i > 0; --i)
        if (predicate(seen[i - 1]))
            return i - 1;
    return std::nullopt;
}

SimLog::Predicate SimLog::message(const QString& namespace_suffix, const QString& type)
{
    // The strings are captured by value because the predicate outlives this call. The added dot
    // lets "media" match a namespace ending in ".media" but not one ending in ".multimedia".
    return [namespace_suffix, type](const QJsonObject& event) {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("message") &&
               event.value(QStringLiteral("namespace")).toString().endsWith(QLatin1Char('.') + namespace_suffix) &&
               event.value(QStringLiteral("payload")).toObject().value(QStringLiteral("type")).toString() == type;
    };
}

SimLog::Predicate SimLog::fetch(const QString& purpose)
{
    return [purpose](const QJsonObject& event) {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("fetch") &&
               event.value(QStringLiteral("purpose")).toString() == purpose;
    };
}

SimLog::Predicate SimLog::fetch(const QString& purpose, const QString& url)
{
    return [is_purpose = fetch(purpose), url](const QJsonObject& event) {
        return is_purpose(event) && event.value(QStringLiteral("url")).toString() == url;
    };
}

SimLog::Predicate SimLog::event(const QString& name)
{
    return [name](const QJsonObject& event) { return event.value(QStringLiteral("event")).toString() == name; };
}

}  // namespace reelhome::testing
