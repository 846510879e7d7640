#pragma once

#include "unique_fd.h"

#include <QString>
#include <QStringList>

namespace reelhome {

// A private folder (mode 0700) in the system's temporary location, named
// `prefix` plus random characters. While this object lives, the folder is
// locked: that is how another instance starting up tells a folder in use
// from one left behind by a run that was killed or lost its power, which
// remove_abandoned_temp_directories removes.
class OwnedTempDirectory {
public:
    // Throws std::system_error, its text beginning with `what`, when the
    // folder cannot be made.
    OwnedTempDirectory(const QString& prefix, const char* what);
    // Releases the lock and leaves the folder; call remove() to delete it.
    ~OwnedTempDirectory();

    OwnedTempDirectory(const OwnedTempDirectory&) = delete;
    OwnedTempDirectory& operator=(const OwnedTempDirectory&) = delete;

    const QString& path() const { return _path; }

    // Deletes the folder with everything in it, ignoring errors, and only
    // then releases the lock, so nobody else sees it half removed and free.
    void remove();

private:
    QString _path;
    UniqueFd _lock_fd;
    bool _removed = false;
};

// Removes the folders of the temporary location whose names begin with one
// of `prefixes`, that belong to this user and that no running instance
// holds. Folders in use are never touched, the caller's own included.
// Returns how many were removed.
int remove_abandoned_temp_directories(const QStringList& prefixes);

}  // namespace reelhome
