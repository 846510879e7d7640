#pragma once

#include "base/unique_fd.h"

#include <sys/types.h>

#include <memory>
#include <mutex>

namespace reelhome {

// Ends this program's children when it dies without the chance to do so
// itself (a crash, Force Quit, SIGKILL) on systems with no parent-death
// signal (macOS). A process forked once holds the read end of a socket
// whose other end only this program has; it is told each child's pid as
// the child starts and ends, and when the socket reaches end-of-file (this
// program is gone, however it went) it SIGKILLs the children still
// recorded. It makes only async-signal-safe calls, so forking it from a
// threaded program is sound. Built and tested everywhere; Linux uses
// PR_SET_PDEATHSIG instead.
class OrphanWatcher {
public:
    // Forks the watcher; none when the socket or the fork fails.
    static std::unique_ptr<OrphanWatcher> start();

    // Closing the socket ends the watcher, which kills whatever is still
    // recorded; the watcher itself is then reaped.
    ~OrphanWatcher();

    OrphanWatcher(const OrphanWatcher&) = delete;
    OrphanWatcher& operator=(const OrphanWatcher&) = delete;

    // Safe from any thread.
    void add(pid_t child);
    void remove(pid_t child);

    pid_t pid() const { return _pid; }

    // How many children it records at most; later ones go unrecorded.
    static constexpr int capacity = 256;

private:
    OrphanWatcher(pid_t pid, UniqueFd socket) : _pid(pid), _socket(std::move(socket)) {}
    void _tell(int op, pid_t child);

    pid_t _pid;
    std::mutex _mutex;  // one notice at a time on the stream
    UniqueFd _socket;
};

}  // namespace reelhome
