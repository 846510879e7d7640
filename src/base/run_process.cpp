/*
 * Runs a command to its end, collecting both outputs under one deadline and one stop token. The
 * parent launches the child, polls both pipes until they close, then waits for the exit itself. A
 * stop, a timeout or a failed poll kills and reaps the child before the exception leaves.
 */
#include "base/child_process.h"

#include "base/operation_cancelled.h"
#include "base/process_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

namespace reelhome {

namespace {

using Clock = std::chrono::steady_clock;

// For messages only: arguments are joined without quoting, so one that contains spaces looks like
// several.
std::string command_text(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

// Kills `pid` and reaps it, waiting no longer than a SIGKILL may take; a
// child stuck beyond its reach is left to a thread of its own.
void kill_and_reap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    // A status of -1, reaped elsewhere, also counts as an answer here, so that pid is forgotten
    // too.
    if (reap_until(pid, Clock::now() + kill_grace))
        forget_child(pid);
    else
        reap_in_background(pid);
}

std::string limit_text(std::chrono::milliseconds limit)
{
    // %g drops trailing zeros: 1500 ms reads "1.5 seconds" and 1000 ms "1 second".
    double seconds = static_cast<double>(limit.count()) / 1000.0;
    char number[32];
    std::snprintf(number, sizeof number, "%g", seconds);
    return std::string(number) + (seconds == 1.0 ? " second" : " seconds");
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    return run_process(argv, limit, StopToken());
}

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit, const StopToken& stop)
{
    throw_if_stopped(stop);
    // Taken before the launch, so starting the child counts towards the limit.
    const auto deadline = Clock::now() + limit;
    const std::string command = argv.empty() ? std::string() : argv.front();
    UniqueFd null_input = open_null_device(O_RDONLY, command);
    Pipe out = make_pipe(command);
    Pipe err = make_pipe(command);
    pid_t pid = launch_process(argv, null_input.get(), out.write.get(), err.write.get());
    // The parent must drop its copies of the write ends: a pipe reports its end only when the last
    // one closes, and the read loop would otherwise run into the deadline.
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
    // The stop wakes the poll through a pipe of its own, so a stopped child
    // ends at once rather than at the next slice of some timeout.
    Pipe wake = make_pipe(command);
    auto wake_poll = [fd = wake.write.get()] {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    };
    // Declared after the wake pipe and so destroyed before it: the destructor waits for a callback
    // running on another thread, which keeps the descriptor open for its write.
    StopCallback<decltype(wake_poll)> on_stop(stop, wake_poll);
    const auto cancelled = [&]() -> OperationCancelled {
        kill_and_reap(pid);
        return OperationCancelled();
    };

    auto timed_out = [&]() -> ProcessTimeout {
        kill_and_reap(pid);
        return ProcessTimeout("'" + command_text(argv) + "' did not finish within " + limit_text(limit));
    };

    char buffer[65536];
    for (;;) {
        if (stop.stop_requested())
            throw cancelled();
        pollfd fds[3];
        nfds_t count = 0;
        Stream* owners[2];
        for (auto& stream : streams) {
            if (stream.fd.get() < 0)
                continue;
            // Closed streams are left out, so positions shift. With standard output closed,
            // standard error sits in fds[0] and the wake pipe in fds[1]; owners maps a slot back
            // to its stream.
            fds[count] = pollfd{stream.fd.get(), POLLIN, 0};
            owners[count++] = &stream;
        }
        if (count == 0)
            break;
        fds[count] = pollfd{wake.read.get(), POLLIN, 0};
        // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as expired. The cap below
        // keeps a long limit within poll's int.
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            throw timed_out();
        int ready = ::poll(fds, count + 1, static_cast<int>(std::min<long long>(remaining.count(), 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, as the calls that kill and reap may overwrite errno.
            int error = errno;
            kill_and_reap(pid);
            throw_errno(error, "Could not read the output of " + command);
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Any event counts, not just POLLIN: a hangup may arrive alone, and the read then
            // reports the end.
            if (fds[i].revents == 0)
                continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                owners[i]->text->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of output or a real error; the descriptor becomes -1 and the next round
                // skips it. EINTR and EAGAIN leave the stream open.
                owners[i]->fd.reset();
            }
        }
    }

    // Both outputs closed; a child that goes on without them is still
    // waited for in slices, so that a stop reaches it too.
    std::optional<int> status;
    for (;;) {
        if (stop.stop_requested())
            throw cancelled();
        // With 120 ms left the slices run about 50, 50 and 20 ms; the last one equals the
        // deadline, which ends the loop.
        const auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
        status = reap_until(pid, slice);
        if (status || slice == deadline)
            break;
    }
    if (!status)
        throw timed_out();
    forget_child(pid);
    result.exit_status = decode_wait_status(*status);
    return result;
}

}  // namespace reelhome
