#include "base/process_launcher.h"

#include "base/orphan_watcher.h"

// Why children are forked on one thread and what they do before exec is
// explained at the top of child_process.cpp.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace reelhome {

void throw_errno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Both ends close-on-exec, so a child started by another thread meanwhile
// does not keep them open.
Pipe make_pipe(const std::string& command)
{
    int fds[2];
#ifdef __linux__
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw_errno(errno, "Could not start " + command);
#else
    if (::pipe(fds) != 0)
        throw_errno(errno, "Could not start " + command);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd open_null_device(int flags, const std::string& command)
{
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0)
        throw_errno(errno, "Could not start " + command);
    return UniqueFd(fd);
}

int decode_wait_status(int status)
{
    if (status == -1)
        return -1;  // reaped elsewhere: unknown
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Returns the pid, or -1 when another owner already reaped it.
pid_t waitpid_retrying(pid_t pid, int* status, int options)
{
    for (;;) {
        pid_t result = ::waitpid(pid, status, options);
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

std::optional<int> reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t result = waitpid_retrying(pid, &status, WNOHANG);
        if (result == pid)
            return status;
        if (result < 0)
            return -1;  // reaped elsewhere
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void reap_in_background(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            waitpid_retrying(pid, &status, 0);
            forget_child(pid);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this program
        // ends, which harms nobody.
    }
}

namespace {

#ifndef __linux__
// Children to kill when the program ends (see child_process.cpp).
constexpr std::size_t max_tracked_children = 256;
std::array<std::atomic<pid_t>, max_tracked_children> tracked_children{};

// Covers what the handlers below cannot: a crash or Force Quit. Started
// with the first child and never destroyed; the system closes its socket
// when this program ends, however it ends.
OrphanWatcher* orphan_watcher()
{
    static OrphanWatcher* const watcher = OrphanWatcher::start().release();
    return watcher;
}

void kill_tracked_children()
{
    for (auto& slot : tracked_children) {
        pid_t pid = slot.exchange(0);
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
}

void track_child(pid_t pid)
{
    static const bool handlers_installed = [] {
        std::atexit(kill_tracked_children);
        static std::terminate_handler previous = std::set_terminate([] {
            kill_tracked_children();
            if (previous)
                previous();
            std::abort();
        });
        return true;
    }();
    (void)handlers_installed;
    if (OrphanWatcher* watcher = orphan_watcher())
        watcher->add(pid);
    for (auto& slot : tracked_children) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid))
            return;
    }
}

void untrack_child_slot(pid_t pid)
{
    if (OrphanWatcher* watcher = orphan_watcher())
        watcher->remove(pid);
    for (auto& slot : tracked_children) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}
#else
void track_child(pid_t) {}
void untrack_child_slot(pid_t) {}
#endif

// SIGHUP and SIGINT when this program was started with them ignored
// (`nohup`, a shell's background job): its children are meant to outlive
// them too. A closing terminal's shell sends its hang-up to the whole job,
// ffmpeg included. Read before main(), ahead of any handler of our own.
sigset_t signals_ignored_at_start()
{
    sigset_t ignored;
    sigemptyset(&ignored);
    for (const int sig : {SIGHUP, SIGINT}) {
        struct sigaction inherited {};
        if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            sigaddset(&ignored, sig);
    }
    return ignored;
}

const sigset_t detached_from = signals_ignored_at_start();

// Everything the child needs, prepared before fork().
struct SpawnRequest {
    const char* path = nullptr;
    char* const* argv = nullptr;
    int child_fds[3] = {-1, -1, -1};  // -1 keeps the parent's descriptor
    int exec_error_fd = -1;
    pid_t parent = 0;
    int highest_fd = 1024;
    std::promise<int> result;  // pid, or -errno when fork() failed
};

[[noreturn]] void report_and_exit(int exec_error_fd, int error)
{
    ssize_t ignored = ::write(exec_error_fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child between fork() and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const SpawnRequest& request)
{
    int error_fd = request.exec_error_fd;
#ifdef __linux__
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        report_and_exit(error_fd, errno);
    if (::getppid() != request.parent)
        ::_exit(127);
#else
    // No parent-death signal here: the orphan watcher, told of this child
    // once fork() returns, ends it if this program dies (see track_child).
#endif

    // Signals the program ignores stay ignored across exec; the child should
    // see the defaults (ffmpeg must die of SIGPIPE, for one), except for a
    // hang-up or interrupt the program itself was started to ignore. The
    // spawner thread blocks all signals, so the child unblocks them.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        struct sigaction action {};
        action.sa_handler = sigismember(&detached_from, sig) == 1 ? SIG_IGN : SIG_DFL;
        ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Move every descriptor the child keeps above 2 first, so that a source
    // that happens to be 0, 1 or 2 (a program that closed its standard
    // streams) is not overwritten by an earlier dup2().
    int moved[3] = {-1, -1, -1};
    if (error_fd <= 2) {
        error_fd = ::fcntl(error_fd, F_DUPFD_CLOEXEC, 3);
        if (error_fd < 0)
            ::_exit(127);
    }
    for (int i = 0; i < 3; ++i) {
        if (request.child_fds[i] < 0)
            continue;
        moved[i] = ::fcntl(request.child_fds[i], F_DUPFD_CLOEXEC, 3);
        if (moved[i] < 0)
            report_and_exit(error_fd, errno);
    }
    for (int i = 0; i < 3; ++i) {
        if (moved[i] < 0)
            continue;
        if (::dup2(moved[i], i) < 0)
            report_and_exit(error_fd, errno);
    }

    // Nothing else the program has open reaches the child: everything from 3
    // up becomes close-on-exec (the error pipe must stay open until exec).
    bool marked = false;
#if defined(__linux__) && defined(SYS_close_range)
    marked = ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0;
#endif
    if (!marked) {
        for (int fd = 3; fd <= request.highest_fd; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    ::execv(request.path, request.argv);
    report_and_exit(error_fd, errno);
}

// The one thread that forks; it lives as long as the process.
class Spawner {
public:
    static Spawner& instance()
    {
        // Never destroyed: the thread must outlive static destructors, and
        // a joined spawner thread would take its children's
        // parent-death signal with it.
        static Spawner* spawner = new Spawner;
        return *spawner;
    }

    int spawn(SpawnRequest& request)
    {
        std::future<int> answer = request.result.get_future();
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(&request);
        }
        _wake.notify_one();
        return answer.get();
    }

private:
    Spawner()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            SpawnRequest* request = nullptr;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return !_queue.empty(); });
                request = _queue.front();
                _queue.pop_front();
            }
            pid_t pid = ::fork();
            if (pid == 0)
                exec_child(*request);
            if (pid < 0) {
                request->result.set_value(-errno);
            } else {
                track_child(pid);
                request->result.set_value(pid);
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<SpawnRequest*> _queue;
};

int highest_possible_fd()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0) {
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 1 << 20));
    }
    return 65535;
}

}  // namespace

pid_t launch_process(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, int stderr_fd)
{
    if (argv.empty() || argv.front().empty()) {
        throw std::system_error(ENOENT, std::generic_category(), "Could not start an empty command");
    }
    const std::string& path = argv.front();
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);

    Pipe exec_error = make_pipe(path);
    SpawnRequest request;
    request.path = path.c_str();
    request.argv = pointers.data();
    request.child_fds[0] = stdin_fd;
    request.child_fds[1] = stdout_fd;
    request.child_fds[2] = stderr_fd;
    request.exec_error_fd = exec_error.write.get();
    request.parent = ::getpid();
    request.highest_fd = highest_possible_fd();

    int pid = Spawner::instance().spawn(request);
    if (pid < 0)
        throw_errno(-pid, "Could not start " + path);
    exec_error.write.reset();

    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(exec_error.read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return pid;

    int status = 0;
    waitpid_retrying(pid, &status, 0);
    forget_child(pid);
    if (got != static_cast<ssize_t>(sizeof child_error))
        child_error = EIO;
    throw_errno(child_error, "Could not start " + path);
}

void forget_child(pid_t pid)
{
    untrack_child_slot(pid);
}

}  // namespace reelhome
