#include "transcoder/directory_watch.h"

#include <thread>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace reelhome {

#if defined(__linux__)

DirectoryWatch::DirectoryWatch(const std::filesystem::path& directory)
{
    _fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!_fd)
        return;
    // ffmpeg writes each file under a temporary name and renames it when
    // complete (IN_MOVED_TO); the others cover writers that do not.
    const uint32_t events = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE;
    if (::inotify_add_watch(_fd.get(), directory.c_str(), events) < 0)
        _fd.reset();
}

void DirectoryWatch::wait(std::chrono::milliseconds limit)
{
    if (!_fd) {
        std::this_thread::sleep_for(limit);
        return;
    }
    pollfd readable{_fd.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(limit.count()));
    if (ready <= 0)
        return;  // the limit passed, or a signal: the caller tests again either way
    // Drain every queued event; only "something changed" matters.
    alignas(inotify_event) char buffer[4096];
    while (::read(_fd.get(), buffer, sizeof buffer) > 0) {
    }
}

#else

DirectoryWatch::DirectoryWatch(const std::filesystem::path&) {}

void DirectoryWatch::wait(std::chrono::milliseconds limit)
{
    std::this_thread::sleep_for(limit);
}

#endif

}  // namespace reelhome
