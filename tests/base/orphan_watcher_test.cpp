#include "base/orphan_watcher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace reelhome {
namespace {

// A child that would live a minute unless killed; this test is its parent,
// so it can see how the child ended.
pid_t sleeper()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// How the child ended: the signal that killed it, or 0 for anything else.
int killed_by(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The app's end closing (here, the watcher object going away, as it would
// with the app's death) ends exactly the children still recorded.
TEST(OrphanWatcher, KillsTheRecordedChildrenWhenItsSocketCloses)
{
    auto watcher = OrphanWatcher::start();
    ASSERT_NE(watcher, nullptr);
    const struct {
        bool recorded;
        bool ended_before;  // recorded, then reported as ended
    } cases[] = {{true, false}, {true, false}, {true, true}, {false, false}};
    std::vector<pid_t> children;
    for (const auto& c : cases) {
        children.push_back(sleeper());
        ASSERT_GT(children.back(), 0);
        if (c.recorded)
            watcher->add(children.back());
        if (c.ended_before)
            watcher->remove(children.back());
    }
    watcher.reset();  // closes the socket and reaps the watcher

    for (std::size_t i = 0; i < children.size(); ++i) {
        if (cases[i].recorded && !cases[i].ended_before) {
            EXPECT_EQ(killed_by(children[i]), SIGKILL) << i;
        } else {
            // Still running: the watcher left it alone.
            EXPECT_EQ(::waitpid(children[i], nullptr, WNOHANG), 0) << i;
            ::kill(children[i], SIGTERM);
            EXPECT_EQ(killed_by(children[i]), SIGTERM) << i;
        }
    }
}

// The watcher is this program's child only; it holds nothing of ours but
// its socket, so a pipe we own still reaches end-of-file when we close it.
TEST(OrphanWatcher, KeepsNoneOfTheProgramsDescriptors)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    auto watcher = OrphanWatcher::start();
    ASSERT_NE(watcher, nullptr);
    ::close(ends[1]);
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);
    ::close(ends[0]);
}

}  // namespace
}  // namespace reelhome
