#pragma once

#include "base/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace reelhome {

// The pieces shared by run_process and ChildProcess: starting a child
// safely and waiting for it (child_process.cpp explains the mechanism).

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

[[noreturn]] void throw_errno(int error, const std::string& what);

// Both ends close-on-exec.
Pipe make_pipe(const std::string& command);
UniqueFd open_null_device(int flags, const std::string& command);

// Starts argv (argv[0] is a path) with the given descriptors as its 0, 1
// and 2 (-1 keeps this program's own); throws std::system_error when fork
// or exec fails, with the child already reaped.
pid_t launch_process(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, int stderr_fd);

// A child that was reaped no longer needs killing at exit.
void forget_child(pid_t pid);

// waitpid() that retries on EINTR; -1 when the child was reaped elsewhere.
pid_t waitpid_retrying(pid_t pid, int* status, int options);

// How long a child may take to die once it has been sent SIGKILL.
inline constexpr std::chrono::seconds kill_grace{2};

// Polls for `pid`'s end until `deadline`; its wait status, -1 when it was
// reaped elsewhere, none while it still runs.
std::optional<int> reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline);

// For a child that outlived its SIGKILL, stuck where no signal reaches it
// (uninterruptible I/O on a dead network share): a detached thread waits
// for it however long that takes, so that no caller, and no exit, has to.
void reap_in_background(pid_t pid);

// Exit code, 128 + signal number, or -1 when unknown.
int decode_wait_status(int status);

}  // namespace reelhome
