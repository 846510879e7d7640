/*
 * Exercises run_process and ChildProcess against real programs such as /bin/sh and /bin/sleep. The
 * run_process tests judge a finished call by its result or exception, while the ChildProcess tests
 * hold a handle and drive the child step by step. Several end with no_children_left, which asks
 * about the whole process, so a child left by one test can also fail a later one in the same run.
 * The last test needs a parent it can kill, so it starts a separate helper program and adopts the
 * helper's orphan.
 */
#include "base/child_process.h"

#include "base/operation_cancelled.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// True when this process has no child left, reaped or not.
bool no_children_left()
{
    int status = 0;
    // waitpid returns 0 while a child still runs and a pid when it finds a zombie, so only a
    // failure with ECHILD means that none is left. A zombie found here is reaped by the call, yet
    // the answer is still false.
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(RunProcess, CapturesBothOutputsAndTheExitStatus)
{
    ProcessResult result = run_process({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 10s);
    EXPECT_EQ(result.standard_output, "out");
    EXPECT_EQ(result.standard_error, "err");
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    // printf repeats its format for each remaining argument, so each ends in its own bar and the
    // empty last one gives the second bar of `;ls||`. A shell in between would have expanded
    // $HOME, dropped the quotes and run ls.
    ProcessResult result = run_process({"/usr/bin/printf", "%s|", "a b", "$HOME", "'x'", ";ls", ""}, 10s);
    EXPECT_EQ(result.standard_output, "a b|$HOME|'x'|;ls||");
}

TEST(RunProcess, DeathBySignalIs128PlusTheSignal)
{
    // $$ is the shell's own pid, so the shell itself dies of SIGTERM (15) and the status is 143.
    EXPECT_EQ(run_process({"/bin/sh", "-c", "kill -TERM $$"}, 10s).exit_status, 128 + SIGTERM);
}

// A reader that drains one pipe to its end before the other blocks forever
// once the child fills the other pipe; both orders must finish.
TEST(RunProcess, LargeOutputOnBothStreamsInEitherOrder)
{
    // Both sizes are far above the 64 KiB a Linux pipe holds by default, so head blocks in its
    // write until that stream is drained.
    for (const char* script : {"head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2",
                               "head -c 2000000 /dev/zero >&2; head -c 3000000 /dev/zero"}) {
        ProcessResult result = run_process({"/bin/sh", "-c", script}, 20s);
        EXPECT_EQ(result.standard_output.size(), 3000000u) << script;
        EXPECT_EQ(result.standard_error.size(), 2000000u) << script;
    }
}

TEST(RunProcess, StartFailuresCarryTheOperatingSystemError)
{
    QTemporaryDir dir;
    const std::string plain = dir.filePath("plain").toStdString();
    // The content is a valid script, so only the missing execute bit can stop it, even for root.
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the start.
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    ::chmod(plain.c_str(), 0644);
    const std::string missing = dir.filePath("missing").toStdString();
    const std::string directory = dir.path().toStdString();

    struct Case {
        std::string path;
        int error;
        std::string message;
    };
    for (const Case& c : {Case{plain, EACCES, "Could not start " + plain + ": Permission denied"},
                          Case{missing, ENOENT, "Could not start " + missing + ": No such file or directory"},
                          Case{directory, EACCES, "Could not start " + directory + ": Permission denied"}}) {
        try {
            run_process({c.path}, 10s);
            ADD_FAILURE() << c.path << " started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << c.path;
            EXPECT_STREQ(error.what(), c.message.c_str());
        }
        // spawn must throw as well, so a failed exec reaches the caller as an error and not as an
        // exit status of some child.
        EXPECT_THROW(ChildProcess::spawn({c.path}), std::system_error);
    }
    EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, KillsAndReapsAChildPastItsLimit)
{
    auto started = std::chrono::steady_clock::now();
    try {
        run_process({"/bin/sleep", "30"}, 300ms);
        ADD_FAILURE() << "no time-out";
    } catch (const ProcessTimeout& timeout) {
        EXPECT_STREQ(timeout.what(), "'/bin/sleep 30' did not finish within 0.3 seconds");
    }
    // The bound lies between the 300 ms limit and the 30 s sleep: waiting for the child's natural
    // end would break it, while a slow machine still has room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(no_children_left());

    // A whole second has its own wording: 300ms reads `0.3 seconds`, 1s reads `1 second`.
    try {
        run_process({"/bin/sleep", "30"}, 1s);
        ADD_FAILURE() << "no time-out";
    } catch (const ProcessTimeout& timeout) {
        EXPECT_STREQ(timeout.what(), "'/bin/sleep 30' did not finish within 1 second");
    }
}

// A stop ends the child at once, whether it still holds its outputs open or
// has closed them and goes on, and a stop that came first starts nothing.
TEST(RunProcess, AStopKillsAndReapsTheChildAtOnce)
{
    struct Case {
        const char* script;
        std::chrono::milliseconds stop_after;
    };
    // In the second row the pipes reach end-of-file at once while the child lives on, so a stop
    // must also be noticed while waiting for the exit, not just while reading.
    const Case cases[] = {
        {"while :; do echo tick; sleep 0.1; done", 300ms},
        {"exec >/dev/null 2>&1; sleep 30", 300ms},
        {"touch started; sleep 30", 0ms},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        StopSource source;
        // The third row needs its stop before run_process is called; the thread's later request
        // then changes nothing.
        if (c.stop_after == 0ms)
            source.request_stop();
        std::thread stopper([&] {
            std::this_thread::sleep_for(c.stop_after);
            source.request_stop();
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(run_process({"/bin/sh", "-c", std::string("cd '") + dir.path().toStdString() + "'; " + c.script},
                                 60s, source.get_token()),
                     OperationCancelled)
            << c.script;
        // The thread uses `source` and `c` by reference, so it must end before they go out of
        // scope.
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.script;
        EXPECT_TRUE(no_children_left()) << c.script;
        // The directory is new for each row, so a `started` file could only come from a shell that
        // ran despite the stop.
        if (c.stop_after == 0ms) {
            EXPECT_FALSE(QFile::exists(dir.filePath("started")));
        }
    }
}

TEST(RunProcess, ChildInheritsOnlyItsStandardStreams)
{
    int leaked = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    ASSERT_GE(leaked, 0);
    // A copy made by dup2 never carries close-on-exec, so a high descriptor is open to inheritance
    // as well as the low one.
    ASSERT_EQ(::dup2(leaked, 57), 57);
    // ls opens the directory itself, as descriptor 3.
    ProcessResult result = run_process({"/bin/ls", "/proc/self/fd"}, 10s);
    std::set<std::string> listed;
    std::istringstream lines(result.standard_output);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    // An inherited descriptor would show as an extra entry: with `leaked` at 3, ls would have to
    // open the directory as 4.
    EXPECT_EQ(listed, (std::set<std::string>{"0", "1", "2", "3"}));
    ::close(57);
    ::close(leaked);
}

TEST(RunProcess, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i) {
        // `i` is captured by value because the loop goes on changing it; `right` is shared by the
        // threads and therefore atomic.
        threads.emplace_back([i, &right] {
            for (int j = 0; j < 5; ++j) {
                // The text differs for each run, so output handed to the wrong caller is not
                // counted: thread 3 in round 2 expects `302`.
                auto text = std::to_string(i * 100 + j);
                if (run_process({"/bin/echo", text}, 10s).standard_output == text + "\n")
                    ++right;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right, 40);
    // Only valid after the joins, since waitpid(-1) could otherwise reap a child that another
    // thread is waiting for.
    EXPECT_TRUE(no_children_left());
}

TEST(ChildProcessTest, ErrorPipeCarriesTheChildsErrorOutput)
{
    auto child = ChildProcess::spawn({"/bin/sh", "-c", "echo to-null; echo to-pipe >&2; exit 4"});
    std::string text;
    char buffer[256];
    // read returns 0 once no process holds the write end any more, so the loop collects the whole
    // output before the wait below.
    for (ssize_t got; (got = ::read(child->error_fd(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(text, "to-pipe\n");
    EXPECT_TRUE(child->wait_for(10s));
    EXPECT_FALSE(child->running());
    EXPECT_EQ(child->exit_status(), 4);
}

TEST(ChildProcessTest, AnotherThreadStopsAChildWhileOneWaits)
{
    struct Case {
        void (ChildProcess::*stop)();
        int status;
    };
    for (Case c : {Case{&ChildProcess::terminate, 128 + SIGTERM}, Case{&ChildProcess::kill, 128 + SIGKILL}}) {
        auto child = ChildProcess::spawn({"/bin/sleep", "30"});
        EXPECT_TRUE(child->running());
        // The status stays -1 until the end is known, and a wait that times out leaves the child
        // running for the next wait.
        EXPECT_EQ(child->exit_status(), -1);
        EXPECT_FALSE(child->wait_for(50ms));
        // The delay lets the main thread enter its ten-second wait first, so the signal has to go
        // out while a wait is in progress.
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            ((*child).*c.stop)();
        });
        EXPECT_TRUE(child->wait_for(10s));
        stopper.join();
        EXPECT_EQ(child->exit_status(), c.status);
        child->kill();  // after the reap: must not signal anything
    }
    EXPECT_TRUE(no_children_left());
}

// What waitpid reports next about the child without reaping it: a stop or
// a continue.
int next_change(pid_t pid)
{
    int status = 0;
    // Without WNOHANG this blocks until the state changes, so callers need no sleep. A child that
    // has ended would be reaped here and give -1.
    if (::waitpid(pid, &status, WUNTRACED | WCONTINUED) != pid)
        return -1;
    if (WIFSTOPPED(status))
        return 'T';
    return WIFCONTINUED(status) ? 'C' : -1;
}

TEST(ChildProcessTest, SuspendedChildContinuesAndStillEndsOnTerminate)
{
    auto child = ChildProcess::spawn({"/bin/sleep", "30"});
    ASSERT_TRUE(child->suspend());
    // Each change is awaited before the next signal, because SIGCONT discards a stop that is still
    // pending.
    EXPECT_EQ(next_change(child->pid()), 'T');
    ASSERT_TRUE(child->resume());
    EXPECT_EQ(next_change(child->pid()), 'C');

    // SIGTERM alone stays pending in a stopped child.
    ASSERT_TRUE(child->suspend());
    EXPECT_EQ(next_change(child->pid()), 'T');
    // So terminate has to let the child continue too; if it stayed stopped, the wait below would
    // run out.
    child->terminate();
    EXPECT_FALSE(child->suspend());  // a stop now would keep it from ending
    EXPECT_TRUE(child->wait_for(10s));
    EXPECT_EQ(child->exit_status(), 128 + SIGTERM);
    EXPECT_FALSE(child->suspend());  // after the reap: must not signal anything
    EXPECT_FALSE(child->resume());
    EXPECT_TRUE(no_children_left());
}

TEST(ChildProcessTest, DestroyingARunningChildKillsAndReapsIt)
{
    auto child = ChildProcess::spawn({"/bin/sleep", "30"});
    pid_t pid = child->pid();
    child.reset();
    // Signal 0 sends nothing and only checks that the pid exists, which holds for a zombie as
    // well.
    EXPECT_NE(::kill(pid, 0), 0);  // reaped, so gone entirely
    EXPECT_TRUE(no_children_left());
}

// Running, not merely present: a killed child stays a zombie until reaped.
bool is_running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program's name stands in parentheses and may itself contain `)`, so the last one counts.
    // In `42 (sleep) S 1` the state letter is two places after it. A missing file leaves the line
    // empty and gives false.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The child must survive the end of the thread that asked for it, and must
// die with the program even when the program is killed outright.
TEST(ChildProcessTest, ChildDiesWithTheProgramNotWithTheSpawningThread)
{
    // Without this the grandchild would pass to another process when the helper dies, and the
    // waitpid on it below would fail.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // orphans come to us
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        ::dup2(fds[1], 1);
        ::execl(ORPHAN_HELPER, ORPHAN_HELPER, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The helper prints only after its worker thread has ended and 200 ms have passed, so a line
    // means that the risky moment is over. poll limits the wait to ten seconds, where read alone
    // could block for good.
    pollfd wait_for_line{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait_for_line, 1, 10000), 1);
    char line[32] = {};
    // One byte is held back so that the zeroed buffer stays terminated for stoi.
    ASSERT_GT(::read(fds[0], line, sizeof line - 1), 0);
    ::close(fds[0]);
    pid_t grandchild = std::stoi(line);

    EXPECT_TRUE(is_running(grandchild)) << "died with the thread that spawned it";
    ::kill(helper, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);

    bool reaped = false;
    // The grandchild may end a little after the helper, so this polls for about five seconds (500
    // times 10 ms).
    for (int i = 0; i < 500 && !reaped; ++i) {
        reaped = ::waitpid(grandchild, &status, WNOHANG) == grandchild;
        if (!reaped)
            std::this_thread::sleep_for(10ms);
    }
    // Cleans up first, because FAIL returns from the test and the sleep would otherwise run on.
    if (!reaped) {
        ::kill(grandchild, SIGKILL);
        ::waitpid(grandchild, &status, 0);
        FAIL() << "the child outlived its killed parent";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace reelhome
