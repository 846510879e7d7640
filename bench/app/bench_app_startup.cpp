// Start-up time (process start to window shown) and idle resident memory of
// the real window, against a minimal Qt window measured in the same run.
#include "bench_stats.h"

#include <QByteArray>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using reelhome::bench::median;

namespace {

struct Sample {
    double startup_ms = 0;
    double rss_mib = 0;
};

// The probes read the same clock in their own process. CLOCK_MONOTONIC is system-wide, so their
// value can be subtracted from one taken here.
long long monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Fills `sample` only when it returns true. Success is judged by the two numbers the child prints,
// not by its exit status.
bool run_probe(const std::string& program, Sample& sample)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // Taken before fork(), so the figure includes process creation, exec and library loading.
    const long long started = monotonic_ns();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the stdio buffers copied from the parent, and
        // the empty output then fails the parse below.
        _exit(127);
    }
    // Without this the parent would itself hold a write end, and the read loop would never see end
    // of file.
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long shown = 0;
    long rss_kb = 0;
    // A zero time means the probe printed before its first timer had run.
    if (std::sscanf(output.c_str(), "%lld %ld", &shown, &rss_kb) != 2 || shown == 0)
        return false;
    // Nanoseconds to ms and kB to MiB: 50,000,000 becomes 50 ms, 51,200 becomes 50 MiB.
    sample.startup_ms = (shown - started) / 1e6;
    sample.rss_mib = rss_kb / 1024.0;
    return true;
}

std::string sibling(const char* name)
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    // "/b/bench" gives "/b/" + name. If the link can't be read, rfind's npos + 1 wraps to 0 and
    // the bare name remains.
    return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number counts as 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // The final 0 keeps a platform the caller has already set; both probes inherit the variable.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string app = sibling("app_startup_probe");
    const std::string reference = sibling("qt_minimal_window_probe");

    std::vector<double> app_ms, app_mib, ref_ms, ref_mib;
    for (int i = 0; i < rounds; ++i) {
        // Alternate so both see the same machine load and file cache.
        Sample a, r;
        if (!run_probe(app, a) || !run_probe(reference, r)) {
            std::fprintf(stderr, "a probe failed to report\n");
            return 1;
        }
        app_ms.push_back(a.startup_ms);
        app_mib.push_back(a.rss_mib);
        ref_ms.push_back(r.startup_ms);
        ref_mib.push_back(r.rss_mib);
    }
    const double am = median(app_ms), rm = median(ref_ms);
    const double aa = median(app_mib), ra = median(ref_mib);
    std::printf("window start-up, median of %d (offscreen)\n", rounds);
    // Ratios are taken between the medians, not per round.
    std::printf("  process start to window shown: reelhome %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n", am, rm,
                am / rm);
    std::printf("  idle resident memory:          reelhome %.1f MiB, minimal Qt window %.1f MiB, ratio %.2f\n", aa, ra,
                aa / ra);
    return 0;
}
