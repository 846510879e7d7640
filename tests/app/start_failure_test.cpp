#include "app/app.h"
#include "app/main_window.h"

#include <QGuiApplication>
#include <QIcon>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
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

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
// Makes every later bind() of the calling thread (and of threads it starts)
// fail with EADDRINUSE, as when no port is free; false when the system
// refuses the filter.
bool refuse_every_bind()
{
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_bind, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EADDRINUSE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

TEST(Startup, AMediaServerThatCannotBindStopsTheRealWindow)
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    // Everything else the window needs works; only the server's port cannot
    // be had. The window must not be shown and the process must say why.
    const ChildOutcome outcome = run_in_child([] {
        int argc = 1;
        char name[] = "reelhome";
        char* argv[] = {name, nullptr};
        return run_with(argc, argv, []() -> std::unique_ptr<MainWindow> {
            if (!refuse_every_bind())
                std::_Exit(78);
            auto window = std::make_unique<MainWindow>(MainWindow::StartupOptions{.first_discovery = false});
            std::_Exit(77);
            return window;
        });
    });
    if (outcome.exit_status == 78)
        GTEST_SKIP() << "this system refuses a seccomp filter, so no bind can be made to fail";
    EXPECT_NE(outcome.exit_status, 77) << "the window was built although its media server could not bind";
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.standard_error.find("Could not open the media server's port: " +
                                          std::string(std::strerror(EADDRINUSE))),
              std::string::npos)
        << outcome.standard_error;
#else
    GTEST_SKIP() << "making bind() fail needs Linux's seccomp filters";
#endif
}

}  // namespace
}  // namespace reelhome
