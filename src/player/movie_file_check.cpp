#include "player/movie_file_check.h"

#include "base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reelhome {

namespace {

[[noreturn]] void refuse(const QString& path, const std::string& reason)
{
    throw MovieUnreadable("Cannot cast \u201c" + path.toStdString() + "\u201d: " + reason + ".",
                          QString::fromStdString(reason));
}

}  // namespace

void check_movie_file(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            refuse(path, "the file no longer exists");
        refuse(path, std::string("the file cannot be read (") + std::strerror(error) + ")");
    }
    if (!S_ISREG(info.st_mode))
        refuse(path, "it is not a regular file");
    if (info.st_size == 0)
        refuse(path, "the file is empty");
    // Opening is the only test that also answers for access control lists
    // and the like; O_NONBLOCK keeps a file swapped for a pipe meanwhile from
    // hanging us.
    const UniqueFd file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        const int error = errno;
        refuse(path, std::string("the file cannot be read (") + std::strerror(error) + ")");
    }
}

}  // namespace reelhome
