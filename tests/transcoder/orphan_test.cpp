#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// Reaps `pid`, which must be our child; false when it still runs at the limit.
bool reap_within(pid_t pid, std::chrono::milliseconds limit, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

#ifdef __linux__
// Elsewhere a child killed with its program is only ended by SIGPIPE at its
// next write, which this test cannot wait for.
TEST(Orphans, FfmpegDiesWithAProgramKilledOutright)
{
    // Orphans get reparented to this process, so the test can see how the
    // fake ffmpeg ended instead of trusting an init that may not reap.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testing::FakeFfmpeg ffmpeg("never_ready.sh");

    // The killed program cannot remove its output folder; keep it in a
    // folder of the test's own that is removed afterwards.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    std::vector<std::string> env_text{"TMPDIR=" + temp.path().toStdString()};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0)
            env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);

    const std::string helper = TRANSCODER_ORPHAN_HELPER;
    std::string movie = "/movies/A film.mkv";
    char* argv[] = {const_cast<char*>(helper.c_str()), movie.data(), nullptr};
    pid_t program = -1;
    ASSERT_EQ(::posix_spawn(&program, helper.c_str(), nullptr, nullptr, argv, env.data()), 0);

    const pid_t converter = ffmpeg.wait_for_pid(10s);
    ASSERT_GT(converter, 0) << "the helper never started its conversion";
    ::kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);

    const bool ended = reap_within(converter, 5s, status);
    if (!ended) {
        ::kill(converter, SIGKILL);
        ::waitpid(converter, &status, 0);
    }
    ASSERT_TRUE(ended) << "ffmpeg outlived the program that started it";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

#endif

}  // namespace
}  // namespace reelhome
