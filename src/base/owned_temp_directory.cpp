#include "base/owned_temp_directory.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

namespace {

// mkdtemp replaces "XXXXXX" with letters and digits.
bool is_made_by_mkdtemp(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names this program writes in its folders: ffmpeg's segments
// ("segment-%06d.ts", or "segment-%06d.m4s" with the fragmented-MP4 header
// "init.mp4") and playlists, the subtitles as WebVTT, and ffmpeg's
// "<name>.tmp" for each while it writes them.
bool is_name_we_write(std::string name)
{
    if (ends_with(name, ".tmp"))
        name.resize(name.size() - 4);
    if (ends_with(name, ".m3u8") || ends_with(name, ".vtt") || name == "init.mp4")
        return true;
    const std::string segment = "segment-";
    std::size_t suffix = 0;
    if (ends_with(name, ".ts"))
        suffix = 3;
    else if (ends_with(name, ".m4s"))
        suffix = 4;
    if (name.compare(0, segment.size(), segment) != 0 || suffix == 0)
        return false;
    const std::string number = name.substr(segment.size(), name.size() - segment.size() - suffix);
    return number.size() >= 6 && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_quiet(const struct stat& info, std::time_t now)
{
    return now - info.st_mtime >= std::chrono::seconds(abandoned_after).count();
}

// The names in the folder open at `fd` when every entry is a file this
// program writes there, this user's, and unchanged for long enough; none
// otherwise.
std::optional<std::vector<std::string>> files_of_ours(int fd, std::time_t now)
{
    const int listing_fd = ::dup(fd);
    if (listing_fd < 0)
        return std::nullopt;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    bool ours = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (!is_name_we_write(name) || ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || !is_quiet(info, now)) {
            ours = false;
            break;
        }
        names.push_back(name);
    }
    ::closedir(listing);
    if (!ours)
        return std::nullopt;
    return names;
}

}  // namespace

int remove_abandoned_temp_directories(const QStringList& prefixes, StopToken stop)
{
    const std::string root = QFile::encodeName(QDir::tempPath()).toStdString();
    std::vector<std::string> native_prefixes;
    for (const QString& prefix : prefixes)
        native_prefixes.push_back(QFile::encodeName(prefix).toStdString());
    DIR* listing = ::opendir(root.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (stop.stop_requested())
            break;
        const std::string name = entry->d_name;
        if (std::none_of(native_prefixes.begin(), native_prefixes.end(),
                         [&](const std::string& prefix) { return is_made_by_mkdtemp(name, prefix); }))
            continue;
        const std::string path = root + '/' + name;
        struct stat seen {};
        // Only real folders of this user: never follow a link planted in a
        // shared temporary location, never touch another user's folders.
        if (::lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid())
            continue;
        const UniqueFd fd = open_directory(path);
        if (!fd)
            continue;
        struct stat held {};
        // The lock tells a folder in use by a running instance; the quiet
        // time, one that a run of an older build (which took no lock) may
        // still be writing in.
        if (lock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &held) != 0 || held.st_dev != seen.st_dev ||
            held.st_ino != seen.st_ino)
            continue;
        const std::time_t now = std::time(nullptr);
        if (!is_quiet(held, now))
            continue;
        const std::optional<std::vector<std::string>> files = files_of_ours(fd.get(), now);
        if (!files)
            continue;
        // One file at a time, so a stop request ends the sweep soon even in
        // a folder of thousands of segments; what is left waits for the
        // next start.
        bool complete = true;
        for (const std::string& file : *files) {
            if (stop.stop_requested()) {
                complete = false;
                break;
            }
            ::unlinkat(fd.get(), file.c_str(), 0);
        }
        // Fails, and leaves the folder, when something new came in meanwhile.
        if (complete && ::rmdir(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace reelhome
