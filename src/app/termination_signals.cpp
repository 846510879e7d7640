#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace reelhome {

namespace {

constexpr std::array<int, 3> handled_signals{SIGTERM, SIGINT, SIGHUP};

// Read by the handler, so of the one type it may read safely.
volatile sig_atomic_t write_fd = -1;
struct sigaction previous[handled_signals.size()];

extern "C" void on_termination_signal(int signal_number)
{
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Non-blocking: with the pipe full a request is already waiting.
    [[maybe_unused]] const ssize_t ignored = ::write(write_fd, &byte, 1);
    errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
#if defined(__linux__)
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not watch for termination signals");
#else
    // macOS takes neither flag in socketpair(); no other thread starts
    // children this early, so setting them afterwards leaks nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not watch for termination signals");
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
#endif
    _read_fd = UniqueFd(fds[0]);
    _write_fd = UniqueFd(fds[1]);
    write_fd = _write_fd.get();

    _notifier = new QSocketNotifier(_read_fd.get(), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::_drain);

    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere in the program carry on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        ::sigaction(handled_signals[i], nullptr, &previous[i]);
        // Whoever started us with a signal ignored meant us to outlive it:
        // `nohup` for the terminal's hang-up, a shell's background job for
        // Ctrl+C.
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(handled_signals[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t i = 0; i < handled_signals.size(); ++i)
        ::sigaction(handled_signals[i], &previous[i], nullptr);
    write_fd = -1;
}

void TerminationSignals::_drain()
{
    unsigned char bytes[64];
    const ssize_t count = ::read(_read_fd.get(), bytes, sizeof bytes);
    if (count > 0)
        Q_EMIT requested(bytes[count - 1]);
}

}  // namespace reelhome
