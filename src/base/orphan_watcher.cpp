#include "base/orphan_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace reelhome {

namespace {

struct Notice {
    std::int32_t op;  // 1: started, 0: ended
    std::int32_t pid;
};

// Runs in the forked watcher: async-signal-safe calls only, no allocation.
[[noreturn]] void watch(int socket, int highest_fd)
{
    // Only the app's closing may end it: not the terminal's Ctrl+C or
    // hang-up, which reach the whole process group.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    // Nothing of the app's stays open here: a listening socket or a pipe
    // kept alive by the watcher would hide the app's end from its peers.
    for (int fd = 0; fd <= highest_fd; ++fd)
        if (fd != socket)
            ::close(fd);

    pid_t children[OrphanWatcher::capacity] = {};
    Notice notice{};
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(socket, reinterpret_cast<char*>(&notice) + have, sizeof notice - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
        if (have < sizeof notice)
            continue;
        have = 0;
        if (notice.pid <= 0)
            continue;
        for (pid_t& slot : children) {
            if (notice.op == 1 && slot == 0) {
                slot = notice.pid;
                break;
            }
            if (notice.op == 0 && slot == notice.pid) {
                slot = 0;
                break;
            }
        }
    }
    for (const pid_t child : children)
        if (child > 0)
            ::kill(child, SIGKILL);
    ::_exit(0);
}

int highest_fd()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 1 << 16));
    return 65535;
}

}  // namespace

std::unique_ptr<OrphanWatcher> OrphanWatcher::start()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return nullptr;
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    // Children started later must not hold our end, or the watcher would
    // never see it close.
    ::fcntl(ours.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(theirs.get(), F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
    // A watcher that was killed must not take this program with it.
    const int yes = 1;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
#endif
    const int highest = highest_fd();
    const pid_t pid = ::fork();
    if (pid < 0)
        return nullptr;
    if (pid == 0)
        watch(theirs.get(), highest);
    return std::unique_ptr<OrphanWatcher>(new OrphanWatcher(pid, std::move(ours)));
}

OrphanWatcher::~OrphanWatcher()
{
    _socket.reset();
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void OrphanWatcher::add(pid_t child)
{
    _tell(1, child);
}

void OrphanWatcher::remove(pid_t child)
{
    _tell(0, child);
}

void OrphanWatcher::_tell(int op, pid_t child)
{
    const Notice notice{op, static_cast<std::int32_t>(child)};
#if defined(MSG_NOSIGNAL)
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif
    // A gone watcher (EPIPE) has nobody left to tell.
    std::lock_guard lock(_mutex);
    while (::send(_socket.get(), &notice, sizeof notice, flags) < 0 && errno == EINTR) {
    }
}

}  // namespace reelhome
