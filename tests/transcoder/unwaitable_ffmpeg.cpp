// An "ffmpeg" whose end its parent can never wait for, as with a real one
// stuck in uninterruptible I/O on a dead network share: SIGKILL does not
// free the parent from waiting.
//
// A child of its own traces it and never answers: SIGTERM leaves it stopped
// in the tracer's hands, and once SIGKILL ends it, only the tracer sees the
// zombie; the parent's waitpid() keeps saying "still running". The tracer
// lets go (and the parent finally sees the end) when the parent has gone,
// when it is killed, or after a minute.
//
// Like the scripts beside it: lists libx264, makes a playable stream at
// once and writes "$FAKE_PID_DIR/<pid>", whose text is the tracer's pid.
// `unwaitable_ffmpeg --probe` exits 0 when this system lets it do that.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The parent's pid as /proc tells it; 0 once the process is gone.
pid_t parent_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

// Forks the tracer; returns its pid once it holds this process, or -1.
pid_t start_tracer()
{
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t traced = ::getpid();
    const pid_t original_parent = ::getppid();
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        ::close(ready[0]);
        const char answer = ::ptrace(PTRACE_SEIZE, traced, nullptr, nullptr) == 0 ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &answer, 1);
        ::close(ready[1]);
        if (answer != 'y')
            ::_exit(1);
        // Never waits for the traced process: that is the whole point.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t parent = parent_of(traced);
            if (parent == 0 || (original_parent != 0 && parent != original_parent))
                break;
            std::this_thread::sleep_for(50ms);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 'n';
    const bool told = tracer > 0 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!told || answer != 'y') {
        if (tracer > 0)
            ::waitpid(tracer, nullptr, 0);
        return -1;
    }
    return tracer;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) {
        const pid_t tracer = start_tracer();
        if (tracer < 0)
            return 1;
        ::kill(tracer, SIGKILL);
        ::waitpid(tracer, nullptr, 0);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[2], "-encoders") == 0) {
        std::puts(" V....D libx264              libx264 H.264 / AVC");
        return 0;
    }
    if (argc < 2)
        return 1;
    const pid_t tracer = start_tracer();
    if (tracer < 0) {
        std::fputs("unwaitable_ffmpeg: cannot be traced here\n", stderr);
        return 1;
    }
    const std::string playlist = argv[argc - 1];
    const std::string folder = playlist.substr(0, playlist.rfind('/'));
    if (const char* pids = std::getenv("FAKE_PID_DIR"))
        write_file(std::string(pids) + "/" + std::to_string(::getpid()), std::to_string(tracer));
    write_file(folder + "/segment-000000.ts", "ts");
    write_file(playlist, "#EXTM3U\n");
    for (;;)
        ::pause();
}
