#include "player/resume_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <utility>

namespace reelhome {
namespace {

Q_LOGGING_CATEGORY(resume_log, "reelhome.resume")

constexpr int file_version = 1;
// Far more than `capacity` entries take; a larger file is not ours.
constexpr qint64 largest_file = 4 * 1024 * 1024;
constexpr double shortest_worth_remembering = 60.0;
constexpr double credits_start = 0.95;

constexpr QFile::Permissions owner_only_file = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions owner_only_folder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString key_of(const QString& movie)
{
    return QFileInfo(movie).absoluteFilePath();
}

// A whole number of at least 0 that a double holds exactly, as JSON keeps
// every number.
std::optional<qint64> whole_number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0 && number <= 9007199254740992.0) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Makes the folders missing on the way to `folder` readable by their owner
// alone: the movies a person watched are nobody else's business.
bool make_private_folder(const QString& folder)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString& at : std::as_const(missing)) {
        if (!QDir().mkdir(at, owner_only_folder) && !QFileInfo(at).isDir())
            return false;
    }
    return QFileInfo(folder).isDir();
}

}  // namespace

bool worth_remembering(Seconds position, Seconds duration)
{
    if (!(position.count() >= shortest_worth_remembering))
        return false;
    return duration <= Seconds(0) || position <= credits_start * duration;
}

ResumeStore::ResumeStore(QString file, std::size_t capacity) : _file(std::move(file)), _capacity(capacity)
{
    _load();
}

std::optional<Seconds> ResumeStore::position(const QString& movie) const
{
    const QString key = key_of(movie);
    const auto found = _entries.constFind(key);
    if (found == _entries.constEnd())
        return std::nullopt;
    const QFileInfo now(key);
    if (now.isFile() && now.size() == found->size && now.lastModified().toMSecsSinceEpoch() == found->modified_ms)
        return Seconds(found->position);
    _entries.erase(found);
    _save();
    return std::nullopt;
}

void ResumeStore::remember(const QString& movie, Seconds position)
{
    const QString key = key_of(movie);
    const QFileInfo now(key);
    if (!now.isFile() || !std::isfinite(position.count()) || position < Seconds(0)) {
        forget(movie);
        return;
    }
    // Strictly later than the last one, so the order of two remembered in
    // the same millisecond still decides which goes first.
    _latest_ms = std::max(QDateTime::currentMSecsSinceEpoch(), _latest_ms + 1);
    _entries.insert(key, Entry{now.size(), now.lastModified().toMSecsSinceEpoch(), position.count(), _latest_ms});
    _drop_oldest();
    _save();
}

void ResumeStore::forget(const QString& movie)
{
    if (_entries.remove(key_of(movie)))
        _save();
}

QString ResumeStore::default_file()
{
#if defined(Q_OS_MACOS)
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("positions.json"));
#else
    // A relative $XDG_STATE_HOME is to be ignored, as an unset one.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("reelhome/positions.json"));
#endif
}

void ResumeStore::_load()
{
    QFile file(_file);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() > largest_file) {
        qCInfo(resume_log) << "not reading" << _file << ": it will be replaced";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("version")).toInt() != file_version ||
        !root.value(QStringLiteral("movies")).isObject()) {
        qCInfo(resume_log) << _file << "makes no sense: it will be replaced";
        return;
    }
    const QJsonObject movies = root.value(QStringLiteral("movies")).toObject();
    for (auto it = movies.constBegin(); it != movies.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const std::optional<qint64> size = whole_number(entry.value(QStringLiteral("size")));
        const std::optional<qint64> modified = whole_number(entry.value(QStringLiteral("modified_ms")));
        const std::optional<qint64> remembered = whole_number(entry.value(QStringLiteral("remembered_ms")));
        const QJsonValue position = entry.value(QStringLiteral("position"));
        if (!size || !modified || !remembered || !position.isDouble() || !(position.toDouble() >= 0) ||
            QDir::isRelativePath(it.key()))
            continue;
        _entries.insert(it.key(), Entry{*size, *modified, position.toDouble(), *remembered});
        _latest_ms = std::max(_latest_ms, *remembered);
    }
    _drop_oldest();
}

void ResumeStore::_save() const
{
    QJsonObject movies;
    for (auto it = _entries.constBegin(); it != _entries.constEnd(); ++it) {
        movies.insert(it.key(), QJsonObject{{QStringLiteral("size"), static_cast<double>(it->size)},
                                            {QStringLiteral("modified_ms"), static_cast<double>(it->modified_ms)},
                                            {QStringLiteral("position"), it->position},
                                            {QStringLiteral("remembered_ms"), static_cast<double>(it->remembered_ms)}});
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("version"), file_version}, {QStringLiteral("movies"), movies}})
            .toJson(QJsonDocument::Compact);

    // The new file is whole or absent: a crash mid-write keeps the old one.
    QSaveFile file(_file);
    const bool folder = make_private_folder(QFileInfo(_file).path());
    const bool written = folder && file.open(QIODevice::WriteOnly) && file.setPermissions(owner_only_file) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (written) {
        _warned = false;
    } else if (!_warned) {
        // Once until a write succeeds again: a full disk would say so at
        // every stop.
        _warned = true;
        qCWarning(resume_log) << "could not write" << _file << ":"
                              << (folder ? file.errorString() : QStringLiteral("its folder cannot be made"));
    }
}

void ResumeStore::_drop_oldest()
{
    while (static_cast<std::size_t>(_entries.size()) > _capacity) {
        const auto oldest = std::min_element(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
            return a.remembered_ms < b.remembered_ms;
        });
        _entries.erase(oldest);
    }
}

}  // namespace reelhome
