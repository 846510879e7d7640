#include "base/child_process.h"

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
// exit, exit() from anywhere and uncaught exceptions. For a crash or Force
// Quit, a watcher process forked with the first child (orphan_watcher.h)
// is told every child's pid and kills those still recorded once this
// program's end of its socket closes. The spawner thread is kept there as
// well so that the code path is the same everywhere.
//
// Reaping: a child is waited for by exactly one owner. ChildProcess does it
// under its mutex, so terminate(), kill(), suspend() and resume() never
// signal a pid that was already reaped and possibly reused; run_process
// reaps its own child before it returns or throws, on every path. The one exception: a child that outlives
// its SIGKILL by 2 s is stuck where no signal reaches it (uninterruptible
// I/O on a dead network share). Nobody waits for it then; a detached thread
// reaps it whenever it ends, so no caller, and no exit, hangs on it.

#include "base/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace reelhome {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv)
{
    const std::string command = argv.empty() ? std::string() : argv.front();
    UniqueFd null_output = open_null_device(O_WRONLY, command);
    Pipe err = make_pipe(command);
    pid_t pid = launch_process(argv, -1, null_output.get(), err.write.get());
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(err.read)));
}

ChildProcess::~ChildProcess()
{
    std::optional<Clock::time_point> killed_at;
    {
        std::lock_guard lock(_mutex);
        if (_reap_locked(false))
            return;
        ::kill(_pid, SIGKILL);
        killed_at = _killed_at.value_or(Clock::now());
    }
    const auto deadline = *killed_at + kill_grace;
    if (wait_for(std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration{}))))
        return;
    reap_in_background(_pid);
}

bool ChildProcess::_reap_locked(bool block)
{
    if (_reaped)
        return true;
    int status = 0;
    pid_t result = waitpid_retrying(_pid, &status, block ? 0 : WNOHANG);
    if (result == 0)
        return false;
    _reaped = true;
    forget_child(_pid);
    // -1 means someone else reaped it (SIGCHLD ignored); the status is lost.
    _status = result == _pid ? decode_wait_status(status) : -1;
    return true;
}

bool ChildProcess::running()
{
    std::lock_guard lock(_mutex);
    return !_reap_locked(false);
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit)
{
    // Short polls rather than a blocking waitpid, so that the lock is never
    // held while waiting and terminate()/kill() from another thread get in.
    const auto deadline = Clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_reap_locked(false))
                return true;
        }
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

void ChildProcess::terminate()
{
    std::lock_guard lock(_mutex);
    if (_reaped)
        return;
    _ending = true;
    ::kill(_pid, SIGTERM);
    // A stopped child keeps SIGTERM pending until it runs again.
    ::kill(_pid, SIGCONT);
}

bool ChildProcess::suspend()
{
    std::lock_guard lock(_mutex);
    if (_reaped || _ending)
        return false;
    return ::kill(_pid, SIGSTOP) == 0;
}

bool ChildProcess::resume()
{
    std::lock_guard lock(_mutex);
    if (_reaped)
        return false;
    return ::kill(_pid, SIGCONT) == 0;
}

void ChildProcess::kill()
{
    std::lock_guard lock(_mutex);
    if (_reaped)
        return;
    _ending = true;
    ::kill(_pid, SIGKILL);
    if (!_killed_at)
        _killed_at = Clock::now();
}

int ChildProcess::exit_status()
{
    std::lock_guard lock(_mutex);
    return _reap_locked(false) ? _status : -1;
}

}  // namespace reelhome
