#include "child_process.h"

// How children are started, and why they never outlive this program.
//
// Every child is created with fork() + execv() from an argument vector; no
// shell ever sees the arguments. All buffers (argv, the file descriptors) are
// prepared before fork(), and between fork() and exec the child makes only
// async-signal-safe system calls, because other threads of this program may
// hold locks (malloc's among them) that the child's copy would never release.
// If exec fails, the child writes errno into a close-on-exec pipe and exits;
// the parent reads that pipe until end-of-file (which a successful exec
// produces) and turns a reported errno into std::system_error.
//
// Linux: the child asks for SIGKILL when its parent dies
// (PR_SET_PDEATHSIG). The kernel ties that request to the *thread* that
// forked, not to the process: a child forked from a worker thread would be
// killed as soon as that worker ended. So every fork happens on one
// dedicated spawner thread that lives as long as the process; callers hand
// it a prepared request and wait for the answer on a promise. If the parent
// died between fork() and prctl(), the request came too late to fire, so the
// child compares getppid() with the parent's pid taken before fork() and
// exits on a mismatch. The result: children die with the program even when
// it is killed with SIGKILL or crashes.
//
// Other systems (macOS): there is no parent-death signal. Live children are
// recorded in a small fixed table, and an atexit handler and a
// std::terminate handler kill every recorded child, which covers a normal
// exit, exit() from anywhere and uncaught exceptions. A program killed
// outright still leaves its children, but each of them holds a pipe whose
// read end died with us (ffmpeg's error output), so its next diagnostic line
// ends it with SIGPIPE. The spawner thread is kept there as well so that the
// code path is the same everywhere.
//
// Reaping: a child is waited for by exactly one owner. ChildProcess does it
// under its mutex, so terminate()/kill() never signal a pid that was already
// reaped and possibly reused; run_process reaps its own child before it
// returns or throws, on every path.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

namespace reelhome {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close-on-exec, so a child started by another thread meanwhile
// does not keep them open.
Pipe make_pipe(const std::string& command) {
    int fds[2];
#ifdef __linux__
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "Could not start " + command);
#else
    if (::pipe(fds) != 0) throw_errno(errno, "Could not start " + command);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd open_null_device(int flags, const std::string& command) {
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) throw_errno(errno, "Could not start " + command);
    return UniqueFd(fd);
}

int decode_wait_status(int status) {
    if (status == -1) return -1;  // reaped elsewhere: unknown
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Returns the pid, or -1 when another owner already reaped it.
pid_t waitpid_retrying(pid_t pid, int* status, int options) {
    for (;;) {
        pid_t result = ::waitpid(pid, status, options);
        if (result >= 0 || errno != EINTR) return result;
    }
}

#ifndef __linux__
// Children to kill when the program ends; see the comment at the top.
constexpr std::size_t kTrackedChildren = 256;
std::array<std::atomic<pid_t>, kTrackedChildren> tracked_children{};

void kill_tracked_children() {
    for (auto& slot : tracked_children) {
        pid_t pid = slot.exchange(0);
        if (pid > 0) ::kill(pid, SIGKILL);
    }
}

void track_child(pid_t pid) {
    static const bool handlers_installed = [] {
        std::atexit(kill_tracked_children);
        static std::terminate_handler previous = std::set_terminate([] {
            kill_tracked_children();
            if (previous) previous();
            std::abort();
        });
        return true;
    }();
    (void)handlers_installed;
    for (auto& slot : tracked_children) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid)) return;
    }
}

void untrack_child(pid_t pid) {
    for (auto& slot : tracked_children) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}
#else
void track_child(pid_t) {}
void untrack_child(pid_t) {}
#endif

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

[[noreturn]] void report_and_exit(int exec_error_fd, int error) {
    ssize_t ignored = ::write(exec_error_fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child between fork() and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const SpawnRequest& request) {
    int error_fd = request.exec_error_fd;
#ifdef __linux__
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(error_fd, errno);
    if (::getppid() != request.parent) ::_exit(127);
#endif

    // Signals the program ignores stay ignored across exec; the child should
    // see the defaults (ffmpeg must die of SIGPIPE, for one). The spawner
    // thread blocks all signals, so the child unblocks them.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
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
        if (error_fd < 0) ::_exit(127);
    }
    for (int i = 0; i < 3; ++i) {
        if (request.child_fds[i] < 0) continue;
        moved[i] = ::fcntl(request.child_fds[i], F_DUPFD_CLOEXEC, 3);
        if (moved[i] < 0) report_and_exit(error_fd, errno);
    }
    for (int i = 0; i < 3; ++i) {
        if (moved[i] < 0) continue;
        if (::dup2(moved[i], i) < 0) report_and_exit(error_fd, errno);
    }

    // Nothing else the program has open reaches the child: everything from 3
    // up becomes close-on-exec (the error pipe must stay open until exec).
    bool marked = false;
#if defined(__linux__) && defined(SYS_close_range)
    marked = ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0;
#endif
    if (!marked) {
        for (int fd = 3; fd <= request.highest_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    ::execv(request.path, request.argv);
    report_and_exit(error_fd, errno);
}

// The one thread that forks; it lives as long as the process.
class Spawner {
public:
    static Spawner& instance() {
        // Never destroyed: the thread must outlive static destructors, and
        // a joined spawner thread would take its children's
        // parent-death signal with it.
        static Spawner* spawner = new Spawner;
        return *spawner;
    }

    int spawn(SpawnRequest& request) {
        std::future<int> answer = request.result.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&request);
        }
        wake_.notify_one();
        return answer.get();
    }

private:
    Spawner() { std::thread([this] { run(); }).detach(); }

    void run() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            SpawnRequest* request = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                request = queue_.front();
                queue_.pop_front();
            }
            pid_t pid = ::fork();
            if (pid == 0) exec_child(*request);
            if (pid < 0) {
                request->result.set_value(-errno);
            } else {
                track_child(pid);
                request->result.set_value(pid);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SpawnRequest*> queue_;
};

int highest_possible_fd() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > 0) {
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 1, 1 << 20));
    }
    return 65535;
}

std::string command_text(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

// Starts argv with the given descriptors as its 0, 1, 2 (-1 = inherited);
// throws std::system_error when fork or exec fails, the child reaped.
pid_t launch(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
             int stderr_fd) {
    if (argv.empty() || argv.front().empty()) {
        throw std::system_error(ENOENT, std::generic_category(),
                                "Could not start an empty command");
    }
    const std::string& path = argv.front();
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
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
    if (pid < 0) throw_errno(-pid, "Could not start " + path);
    exec_error.write.reset();

    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(exec_error.read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return pid;

    int status = 0;
    waitpid_retrying(pid, &status, 0);
    untrack_child(pid);
    if (got != static_cast<ssize_t>(sizeof child_error)) child_error = EIO;
    throw_errno(child_error, "Could not start " + path);
}

// Waits until `pid` exits or `deadline` passes; returns the wait status.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t result = waitpid_retrying(pid, &status, WNOHANG);
        if (result == pid) return status;
        if (result < 0) return -1;  // reaped elsewhere
        auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

std::string limit_text(std::chrono::milliseconds limit) {
    double seconds = static_cast<double>(limit.count()) / 1000.0;
    char number[32];
    std::snprintf(number, sizeof number, "%g", seconds);
    return std::string(number) + (seconds == 1.0 ? " second" : " seconds");
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::string command = argv.empty() ? std::string() : argv.front();
    UniqueFd null_input = open_null_device(O_RDONLY, command);
    Pipe out = make_pipe(command);
    Pipe err = make_pipe(command);
    pid_t pid = launch(argv, null_input.get(), out.write.get(), err.write.get());
    null_input.reset();
    out.write.reset();
    err.write.reset();

    ProcessResult result;
    struct Stream {
        UniqueFd fd;
        std::string* text;
    };
    std::array<Stream, 2> streams{Stream{std::move(out.read), &result.standard_output},
                                  Stream{std::move(err.read), &result.standard_error}};
    for (auto& stream : streams) {
        int flags = ::fcntl(stream.fd.get(), F_GETFL);
        ::fcntl(stream.fd.get(), F_SETFL, flags | O_NONBLOCK);
    }

    auto timed_out = [&]() -> ProcessTimeout {
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid_retrying(pid, &status, 0);
        untrack_child(pid);
        return ProcessTimeout("'" + command_text(argv) + "' did not finish within " +
                              limit_text(limit));
    };

    char buffer[65536];
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        Stream* owners[2];
        for (auto& stream : streams) {
            if (stream.fd.get() < 0) continue;
            fds[count] = pollfd{stream.fd.get(), POLLIN, 0};
            owners[count++] = &stream;
        }
        if (count == 0) break;
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) throw timed_out();
        int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(remaining.count(), 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::kill(pid, SIGKILL);
            int status = 0;
            waitpid_retrying(pid, &status, 0);
            untrack_child(pid);
            throw_errno(error, "Could not read the output of " + command);
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                owners[i]->text->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                owners[i]->fd.reset();
            }
        }
    }

    std::optional<int> status = wait_until(pid, deadline);
    if (!status) throw timed_out();
    untrack_child(pid);
    result.exit_status = decode_wait_status(*status);
    return result;
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv) {
    const std::string command = argv.empty() ? std::string() : argv.front();
    UniqueFd null_output = open_null_device(O_WRONLY, command);
    Pipe err = make_pipe(command);
    pid_t pid = launch(argv, -1, null_output.get(), err.write.get());
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, err.read.release()));
}

ChildProcess::~ChildProcess() {
    {
        std::lock_guard lock(mutex_);
        if (!reap_locked(false)) {
            ::kill(pid_, SIGKILL);
            reap_locked(true);
        }
    }
    if (error_fd_ >= 0) ::close(error_fd_);
}

bool ChildProcess::reap_locked(bool block) {
    if (reaped_) return true;
    int status = 0;
    pid_t result = waitpid_retrying(pid_, &status, block ? 0 : WNOHANG);
    if (result == 0) return false;
    reaped_ = true;
    untrack_child(pid_);
    // -1 means someone else reaped it (SIGCHLD ignored); the status is lost.
    status_ = result == pid_ ? decode_wait_status(status) : -1;
    return true;
}

bool ChildProcess::running() {
    std::lock_guard lock(mutex_);
    return !reap_locked(false);
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
    // Short polls rather than a blocking waitpid, so that the lock is never
    // held while waiting and terminate()/kill() from another thread get in.
    const auto deadline = Clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reap_locked(false)) return true;
        }
        auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

void ChildProcess::terminate() {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(pid_, SIGTERM);
}

void ChildProcess::kill() {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::exit_status() {
    std::lock_guard lock(mutex_);
    return reap_locked(false) ? status_ : -1;
}

}  // namespace reelhome
