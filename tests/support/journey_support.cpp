/*
 * Helpers for tests that drive the program from outside: waiting on the Qt event loop, finding
 * child processes through /proc, reading the simulator's log, fetching a URL with curl and reading
 * times from subtitles and labels. wait_until is the base of the waiting, and pump_events is the
 * same loop with a condition that never holds. A search that finds nothing returns an empty
 * result, whereas http_get throws on failure.
 */
#include "support/journey_support.h"

#include "base/child_process.h"
#include "media/locate_binary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>

#include <map>
#include <stdexcept>

#include <unistd.h>

namespace reelhome::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Events run before the first check, and the check comes before the deadline test. So
        // `done` is called at least once even with a limit of zero, and a condition met in the
        // last pass still counts.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // processEvents returns as soon as nothing is pending, so without this pause the loop
        // would keep a processor busy.
        QThread::msleep(10);
    }
}

void pump_events(std::chrono::milliseconds duration)
{
    wait_until([] { return false; }, duration);
}

// `name` is compared with the kernel's command name, which Linux cuts to 15 characters.
std::vector<pid_t> descendant_processes(const QString& name)
{
    // One pass over /proc for every process's parent and name, then the
    // tree below us.
    std::map<pid_t, std::pair<pid_t, QString>> table;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        // A process can end between the listing and this open; it is then skipped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name is in parentheses and may hold spaces; the fields after
        // the last ')' are state, then parent.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips the parenthesis and the space after it. From "42 (my app) S 7 ..." the name is "my
        // app", rest[0] is "S" and rest[1] is the parent, 7.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // State Z is a process that has ended but was not yet reaped by its parent, so it does not
        // count as running.
        if (rest.size() < 2 || rest.at(0) == "Z")
            continue;
        table[pid] = {rest.at(1).toInt(), QString::fromUtf8(line.mid(open + 1, close - open - 1))};
    }
    const pid_t self = getpid();
    std::vector<pid_t> found;
    for (const auto& [pid, info] : table) {
        if (info.second != name)
            continue;
        // Climbs from parent to parent until it meets this process, reaches process 1 or loses the
        // trail. It starts at the parent, so this process never lists itself.
        for (pid_t up = info.first; up > 1;) {
            if (up == self) {
                found.push_back(pid);
                break;
            }
            const auto parent = table.find(up);
            if (parent == table.end())
                break;
            up = parent->second.first;
        }
    }
    return found;
}

QStringList reelhome_entries(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("reelhome-*")},
                                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

std::vector<QJsonObject> received(const SimLog& log, const QString& namespace_suffix, const QString& type)
{
    std::vector<QJsonObject> payloads;
    for (const QJsonObject& event : log.events_matching(SimLog::message(namespace_suffix, type)))
        payloads.push_back(event.value(QStringLiteral("payload")).toObject());
    return payloads;
}

QString ReceivedLoad::content_id() const
{
    return payload.value(QStringLiteral("media")).toObject().value(QStringLiteral("contentId")).toString();
}

std::optional<ReceivedLoad> last_load(const SimLog& log)
{
    const std::vector<QJsonObject> events = log.events();
    const SimLog::Predicate is_load = SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"));
    // Searches from the end. `i` stays one above the index, because an unsigned counter could not
    // go below zero to end the loop.
    for (std::size_t i = events.size(); i > 0; --i) {
        if (is_load(events[i - 1]))
            return ReceivedLoad{i - 1, events[i - 1].value(QStringLiteral("payload")).toObject()};
    }
    return std::nullopt;
}

QString first_track_url(const QJsonObject& load)
{
    // A missing key or an empty track array yields an undefined JSON value, and the conversions
    // carry that through to an empty string.
    return load.value(QStringLiteral("media"))
        .toObject()
        .value(QStringLiteral("tracks"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("trackContentId"))
        .toString();
}

QByteArray http_get(const QString& url)
{
    // Not QProcess: see MovieMaker::start.
    static const std::optional<QString> curl = locate_binary(QStringLiteral("curl"));
    if (!curl)
        throw std::runtime_error("GET " + url.toStdString() + " failed: no curl found");
    ProcessResult result;
    try {
        // With --fail, an HTTP error status becomes a nonzero exit instead of a body. Curl's own
        // limit of 10 seconds is below the 15 given to run_process, so a slow transfer normally
        // ends with curl's message.
        result = run_process(
            {curl->toStdString(), "--silent", "--show-error", "--fail", "--max-time", "10", url.toStdString()},
            std::chrono::milliseconds(15000));
    } catch (const std::exception& error) {
        throw std::runtime_error("GET " + url.toStdString() + " failed: " + error.what());
    }
    if (result.exit_status != 0)
        throw std::runtime_error("GET " + url.toStdString() + " failed: " + result.standard_error);
    return QByteArray::fromStdString(result.standard_output);
}

std::optional<double> cue_start(const QByteArray& vtt, const QString& text)
{
    static const QRegularExpression timing(QStringLiteral(R"(^(?:(\d+):)?(\d{2}):(\d{2})\.(\d{3})\s+-->)"));
    std::optional<double> start;
    for (const QString& line : QString::fromUtf8(vtt).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = timing.match(line);
        if (match.hasMatch()) {
            // The hours are optional, and an empty capture converts to 0: "01:02.500 -->" gives
            // 62.5.
            start = match.captured(1).toInt() * 3600.0 + match.captured(2).toInt() * 60.0 + match.captured(3).toInt() +
                    match.captured(4).toInt() / 1000.0;
        } else if (start && line.contains(text)) {
            return start;
        } else if (line.trimmed().isEmpty()) {
            // A blank line ends the cue. Forgetting its start keeps an identifier or note before
            // the next timing line from being taken for cue text.
            start.reset();
        }
    }
    return std::nullopt;
}

std::optional<int> seconds_of_label(const QString& label)
{
    const QStringList parts = label.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int total = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok)
            return std::nullopt;
        // Each further part moves the total up by a factor of 60: "1:02:03" goes through 1 and 62
        // to 3723, and "2:05" gives 125.
        total = total * 60 + value;
    }
    return total;
}

}  // namespace reelhome::testing
