#pragma once

#include "base/unique_fd.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include "base/stop_token.h"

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

// How long nothing in a folder must have changed before a start may take
// it for abandoned.
inline constexpr std::chrono::minutes abandoned_after{10};

// Removes the folders of the temporary location that an OwnedTempDirectory
// with one of `prefixes` made (the prefix and the six characters mkdtemp
// adds) and that a run left behind: real folders, not links, of this user,
// that no running instance holds, holding only files this program writes
// there (segments, playlists, subtitles, ffmpeg's ".tmp" names), and in
// which nothing changed for `abandoned_after`. Anything else stays,
// silently. Stops early, between files, once `stop` is requested. Returns
// how many were removed.
int remove_abandoned_temp_directories(const QStringList& prefixes, StopToken stop = {});

}  // namespace reelhome
