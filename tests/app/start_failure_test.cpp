#include "app.h"
#include "main_window.h"

#include <QGuiApplication>
#include <QIcon>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace reelhome {
namespace {

struct ChildOutcome {
    int exit_status = -1;
    std::string standard_error;
};

// Runs `body` in a forked child whose standard error is captured: a failed
// start ends the process, and each case needs a fresh QApplication.
template <typename Body>
ChildOutcome run_in_child(Body body)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        throw std::system_error(errno, std::generic_category());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        _exit(body());
    }
    close(pipe_fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        outcome.standard_error.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

TEST(Startup, AWindowThatCannotBeBuiltEndsWithStatusOneAndItsMessage)
{
    const ChildOutcome outcome = run_in_child([] {
        int argc = 1;
        char name[] = "reelhome";
        char* argv[] = {name, nullptr};
        return run_with(argc, argv, []() -> std::unique_ptr<MainWindow> {
            throw std::system_error(EADDRINUSE, std::generic_category(), "Cannot listen");
        });
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.standard_error.find("Cannot listen"), std::string::npos) << outcome.standard_error;
}

TEST(Startup, NamesItsDesktopEntryAndCarriesItsIcon)
{
    // The desktop entry's name is how Wayland finds the window's icon; the
    // icon itself must come from the program, not from the tree it was
    // built in.
    const ChildOutcome outcome = run_in_child([] {
        int argc = 1;
        char name[] = "reelhome";
        char* argv[] = {name, nullptr};
        int found = 0;
        run_with(argc, argv, [&]() -> std::unique_ptr<MainWindow> {
            if (QGuiApplication::desktopFileName() != QStringLiteral(REELHOME_APP_ID))
                found |= 1;
            if (QGuiApplication::applicationName() != QStringLiteral("Reelhome"))
                found |= 2;
            if (QGuiApplication::windowIcon().isNull() ||
                QGuiApplication::windowIcon().availableSizes().value(0) != QSize(1024, 1024))
                found |= 4;
            throw std::runtime_error("checked");
        });
        return found;
    });
    EXPECT_EQ(outcome.exit_status, 0) << "1: desktop file name, 2: application name, 4: icon";
}

TEST(Startup, AMediaServerThatCannotBindStopsTheRealWindow)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to report anything";
#endif
    // With no file descriptor left, the server's socket cannot be opened;
    // the window must not be shown and the process must report why.
    const ChildOutcome outcome = run_in_child([] {
        int argc = 1;
        char name[] = "reelhome";
        char* argv[] = {name, nullptr};
        return run_with(argc, argv, []() -> std::unique_ptr<MainWindow> {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            // Fill every free descriptor below a small cap, then lower the
            // limit to it, so the next socket() fails with EMFILE.
            int highest = dup(STDIN_FILENO);
            while (highest >= 0 && highest < 256) {
                const int next = dup(STDIN_FILENO);
                if (next < 0)
                    break;
                highest = next;
            }
            limit.rlim_cur = static_cast<rlim_t>(highest + 1);
            setrlimit(RLIMIT_NOFILE, &limit);
            auto window = std::make_unique<MainWindow>(MainWindow::StartupOptions{.first_discovery = false});
            std::_Exit(77);  // the server started despite having no descriptor
            return window;
        });
    });
    if (outcome.exit_status == 77)
        GTEST_SKIP() << "the media server started without a free descriptor";
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.standard_error.find(std::strerror(EMFILE)), std::string::npos) << outcome.standard_error;
}

}  // namespace
}  // namespace reelhome
