#pragma once

#include "base/stop_token.h"
#include "base/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace reelhome {

// A child that ran past its time limit; it has been killed and reaped.
class ProcessTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProcessResult {
    int exit_status = -1;  // exit code, or 128 + signal number
    std::string standard_output;
    std::string standard_error;
};

// Runs argv[0] (a path; never through a shell) with both outputs captured and
// waits for it. Throws std::system_error with the operating system's error
// when it cannot be started, ProcessTimeout when it runs past `limit`.
// Safe to call from any thread.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit);
// The same, for a child whose work may become obsolete: once `stop` is
// triggered the child is killed and reaped at once, and OperationCancelled
// is thrown.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit, const StopToken& stop);

// A long-running child whose standard output goes to the null device and
// whose error output is a pipe. Another thread may terminate or kill it while
// one thread waits. It never outlives this program (see child_process.cpp).
class ChildProcess {
public:
    // Throws std::system_error when the program cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv);
    // Kills a child that still runs and reaps it; one that outlives its
    // SIGKILL by 2 s (counted from the first kill) is left to a thread of
    // its own to reap, so this never hangs.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return _pid; }
    // Read end of the child's error output; the caller reads it to the end.
    int error_fd() const { return _error_fd.get(); }

    bool running();                                  // not blocking
    bool wait_for(std::chrono::milliseconds limit);  // true once exited
    // SIGTERM, then SIGCONT: a suspended child must run to act on it.
    void terminate();
    void kill();  // SIGKILL; it ends a suspended child too
    // SIGSTOP / SIGCONT, to hold a child that runs too far ahead. Once the
    // child has been told to end, suspend() does nothing: a stop would keep
    // it from finishing. Both return whether the signal went out.
    bool suspend();
    bool resume();
    int exit_status();  // -1 while running

private:
    ChildProcess(pid_t pid, UniqueFd error_fd) : _pid(pid), _error_fd(std::move(error_fd)) {}
    bool _reap_locked(bool block);

    pid_t _pid;
    UniqueFd _error_fd;
    std::mutex _mutex;
    bool _reaped = false;
    int _status = -1;
    std::optional<std::chrono::steady_clock::time_point> _killed_at;
    bool _ending = false;  // terminate() or kill() was called
};

}  // namespace reelhome
