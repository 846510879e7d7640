#include "owned_temp_directory.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace reelhome {

namespace {

// The lock sits on the folder itself rather than on a file inside it, so
// the folder holds nothing but what its user writes there (the media server
// serves the conversion's folder as it is).
UniqueFd open_directory(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int lock(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

void remove_tree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

}  // namespace

OwnedTempDirectory::OwnedTempDirectory(const QString& prefix, const char* what)
{
    const std::string pattern =
        QFile::encodeName(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX"))).toStdString();
    // An instance starting up may take a folder made a moment ago for an
    // abandoned one, between its creation and its lock. It removes such a
    // folder only while holding the lock, so waiting for the lock and then
    // finding the folder unlinked (or gone) means: make another.
    for (int attempt = 0;; ++attempt) {
        std::string name = pattern;
        if (!::mkdtemp(name.data()))
            throw std::system_error(errno, std::generic_category(), what);
        UniqueFd fd = open_directory(name);
        if (!fd) {
            const int error = errno;
            if (error == ENOENT && attempt < 8)
                continue;
            remove_tree(name);
            throw std::system_error(error, std::generic_category(), what);
        }
        struct stat info {};
        if (lock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &info) != 0) {
            const int error = errno;
            fd.reset();
            remove_tree(name);
            throw std::system_error(error, std::generic_category(), what);
        }
        if (info.st_nlink == 0) {
            if (attempt < 8)
                continue;
            throw std::system_error(ENOENT, std::generic_category(), what);
        }
        _path = QFile::decodeName(QByteArray::fromStdString(name));
        _lock_fd = std::move(fd);
        return;
    }
}

OwnedTempDirectory::~OwnedTempDirectory() = default;

void OwnedTempDirectory::remove()
{
    // Once only: the name may belong to someone else's folder afterwards.
    if (_removed)
        return;
    _removed = true;
    remove_tree(QFile::encodeName(_path).toStdString());
    _lock_fd.reset();
}

int remove_abandoned_temp_directories(const QStringList& prefixes)
{
    const std::string root = QFile::encodeName(QDir::tempPath()).toStdString();
    DIR* listing = ::opendir(root.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        bool ours = false;
        for (const QString& prefix : prefixes)
            ours = ours || (name.startsWith(prefix) && name.size() > prefix.size());
        if (!ours)
            continue;
        const std::string path = root + '/' + entry->d_name;
        struct stat seen {};
        // Only real folders of this user: never follow a link planted in a
        // shared temporary location, never touch another user's folders.
        if (::lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid())
            continue;
        const UniqueFd fd = open_directory(path);
        if (!fd)
            continue;
        struct stat held {};
        if (lock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &held) == 0 && held.st_dev == seen.st_dev &&
            held.st_ino == seen.st_ino) {
            remove_tree(path);
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

}  // namespace reelhome
