#pragma once

#include "base/seconds.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>

namespace reelhome {

// Whether a movie stopped at `position` seconds is worth starting there
// next time: not in its first minute, which is quicker to sit through than
// to be asked about, and not in its last 5 %, the credits. A `duration` of
// 0 or less is unknown and only the first rule counts.
bool worth_remembering(Seconds position, Seconds duration);

// Where movies were stopped, kept across runs in one small JSON file: the
// movie's absolute path with its size and modification time, so a movie
// replaced by another of the same name is not resumed. The file is read
// once, here, and rewritten at every change; a file that cannot be read or
// makes no sense counts as empty and is replaced at the next change, and a
// write that fails is logged. Nothing here throws. The GUI thread's alone:
// it holds no lock, and its writes are small enough not to hold the loop.
class ResumeStore {
public:
    // At most `capacity` movies are kept; the one remembered longest ago
    // goes first.
    explicit ResumeStore(QString file, std::size_t capacity = 300);

    // Where `movie` was stopped, or nothing when it was not, or when the
    // file changed since (it is then forgotten).
    std::optional<Seconds> position(const QString& movie) const;
    // Remembers `position` seconds for `movie` as the file is now; a movie
    // that cannot be found is forgotten instead.
    void remember(const QString& movie, Seconds position);
    void forget(const QString& movie);

    // $XDG_STATE_HOME/reelhome/positions.json (~/.local/state when unset)
    // on Linux, the application's local data folder on macOS.
    static QString default_file();

private:
    struct Entry {
        qint64 size = 0;
        qint64 modified_ms = 0;
        double position = 0;
        qint64 remembered_ms = 0;
    };

    void _load();
    void _save() const;
    void _drop_oldest();

    QString _file;
    std::size_t _capacity;
    // Changed by position() too, when it finds a movie changed.
    mutable QHash<QString, Entry> _entries;
    qint64 _latest_ms = 0;
    mutable bool _warned = false;
};

}  // namespace reelhome
