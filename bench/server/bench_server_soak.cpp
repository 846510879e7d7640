// Soak of the media server over loopback: 10,000 short connections one
// after another from a few clients, then 200 connections that never send a
// request, then 100 clients that ask for a large file and never read it.
// During each load a probe asks for 1 KiB every 50 ms, as a TV would; its
// latency is compared with the same probe against the idle server in this
// run. Descriptors, threads and resident memory of the process are printed
// before and after; the first two must come back to where they started once
// the load is gone and idle connection threads have expired.
#include "bench_stats.h"
#include "server/content_link.h"
#include "server/media_http_server.h"
#include "server/served_content.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

constexpr int churned_connections = 10000;
constexpr int churning_clients = 8;
constexpr int idle_connections = 200;
constexpr int stalled_connections = 100;
constexpr std::uint64_t large_file_size = 256ull * 1024 * 1024;
// The production send timeout is 60 s; the stalled load uses a shorter one
// so that the run stays short, and says so.
constexpr auto stalled_send_timeout = 5s;
// Long enough for the buffers to fill and the timeout to pass.
constexpr auto stalled_hold = stalled_send_timeout + 5s;

struct Resources {
    int descriptors = 0;
    int threads = 0;
    long resident_kib = 0;
};

int entries_in(const char* directory)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

Resources resources_now()
{
    Resources now;
    now.descriptors = entries_in("/proc/self/fd");
    now.threads = entries_in("/proc/self/task");
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &now.resident_kib) == 1)
                break;
        std::fclose(status);
    }
    return now;
}

// Idle connection threads expire after a while; wait for the counts to come
// back (at most 20 s) before taking them.
Resources settled_resources(const Resources& baseline)
{
    const auto start = Clock::now();
    Resources now = resources_now();
    while ((now.descriptors > baseline.descriptors || now.threads > baseline.threads) && seconds_since(start) < 20) {
        std::this_thread::sleep_for(200ms);
        now = resources_now();
    }
    return now;
}

int connect_to(int port, int receive_buffer = 0)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    if (receive_buffer > 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const timeval limit{10, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// One request on its own connection; the status, or -1 when it failed.
int exchange(int port, const std::string& request)
{
    const int socket = connect_to(port);
    if (socket < 0)
        return -1;
    std::string received;
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char piece[4096];
        ssize_t got;
        while ((got = ::recv(socket, piece, sizeof piece, 0)) > 0)
            received.append(piece, static_cast<std::size_t>(got));
    }
    ::close(socket);
    return received.size() > 12 ? std::atoi(received.c_str() + 9) : -1;
}

const std::string probe_request = "GET /media HTTP/1.0\r\nRange: bytes=4096-5119\r\n\r\n";

struct ProbeFigures {
    std::vector<double> answered_ms;  // latencies of 206 answers
    int busy = 0;                     // 503 answers
    int failed = 0;                   // anything else
    double longest_wait_s = 0;        // without a 206, from the load's start
};

// Probes every 50 ms until told to stop.
class Probe {
public:
    explicit Probe(int port) : _port(port), _thread([this] { run(); }) {}
    ProbeFigures finish()
    {
        _stop = true;
        _thread.join();
        return _figures;
    }

private:
    void run()
    {
        auto last_answer = Clock::now();
        while (!_stop) {
            const auto start = Clock::now();
            const int status = exchange(_port, probe_request);
            const double elapsed = seconds_since(start);
            if (status == 206) {
                _figures.answered_ms.push_back(elapsed * 1000);
                last_answer = Clock::now();
            } else if (status == 503) {
                ++_figures.busy;
            } else {
                ++_figures.failed;
            }
            _figures.longest_wait_s = std::max(_figures.longest_wait_s, seconds_since(last_answer));
            std::this_thread::sleep_for(50ms);
        }
    }

    int _port;
    std::atomic<bool> _stop{false};
    ProbeFigures _figures;
    std::thread _thread;
};

void print_probe(const char* load, const ProbeFigures& figures, double reference_ms)
{
    if (figures.answered_ms.empty()) {
        std::printf("  probe during %-28s no answer (%d busy, %d failed)\n", load, figures.busy, figures.failed);
        return;
    }
    const double typical = median(figures.answered_ms);
    double worst = 0;
    for (const double ms : figures.answered_ms)
        worst = std::max(worst, ms);
    std::printf(
        "  probe during %-28s median %.2f ms (ratio to idle %.2f), max %.1f ms, %zu answered, %d busy, "
        "%d failed, longest wait for an answer %.2f s\n",
        load, typical, typical / reference_ms, worst, figures.answered_ms.size(), figures.busy, figures.failed,
        figures.longest_wait_s);
}

bool print_resources(const char* when, const Resources& now, const Resources& baseline)
{
    const bool back = now.descriptors <= baseline.descriptors && now.threads <= baseline.threads;
    std::printf(
        "  %-26s descriptors %d (baseline %d), threads %d (baseline %d), resident %ld KiB (baseline %ld KiB, "
        "ratio %.2f)%s\n",
        when, now.descriptors, baseline.descriptors, now.threads, baseline.threads, now.resident_kib,
        baseline.resident_kib, static_cast<double>(now.resident_kib) / static_cast<double>(baseline.resident_kib),
        back ? "" : "  NOT BACK TO BASELINE");
    return back;
}

}  // namespace

int main()
{
    char directory_template[] = "/tmp/reelhome-bench-soak-XXXXXX";
    const char* directory = ::mkdtemp(directory_template);
    if (!directory) {
        std::perror("server soak: temporary directory");
        return 1;
    }
    const std::string movie = std::string(directory) + "/movie.mp4";
    {
        const int file = ::open(movie.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0 || ::ftruncate(file, static_cast<off_t>(large_file_size)) != 0) {
            std::perror("server soak: test file");
            return 1;
        }
        ::close(file);
    }

    reelhome::ServedContent content;
    content.set_media_file(QString::fromStdString(movie));
    auto link = std::make_shared<reelhome::ContentLink>(content);
    auto server = std::make_shared<reelhome::MediaHTTPServer>("127.0.0.1", 0, link);
    // Every client here comes from this one address; the soak is about the
    // whole cap of 64, not one address's share of it.
    server->set_max_connections_per_peer(64);
    std::thread loop([&] { server->serve_forever(); });
    const int port = server->port();
    bool all_back = true;

    std::printf("Media server soak over loopback (connection cap 64):\n");
    // The baseline is the listening server once the first requests have set
    // it up (the content-type database stays mapped), and their threads
    // have expired.
    const int threads_before = resources_now().threads;
    for (int i = 0; i < 20; ++i)
        exchange(port, probe_request);
    for (const auto start = Clock::now(); resources_now().threads > threads_before && seconds_since(start) < 20;)
        std::this_thread::sleep_for(200ms);
    const Resources baseline = resources_now();
    print_resources("baseline", baseline, baseline);

    std::vector<double> idle_ms;
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        if (exchange(port, probe_request) == 206)
            idle_ms.push_back(seconds_since(start) * 1000);
        std::this_thread::sleep_for(20ms);
    }
    if (idle_ms.empty()) {
        std::printf("server soak: the idle server did not answer\n");
        return 1;
    }
    const double reference_ms = median(idle_ms);
    std::printf("  probe on the idle server     median %.2f ms (the reference)\n", reference_ms);

    {
        const auto start = Clock::now();
        Probe probe(port);
        std::atomic<int> next{0};
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < churning_clients; ++c)
            clients.emplace_back([&] {
                // Bounded in time as well as in count on a machine that is slow today.
                while (next.fetch_add(1) < churned_connections && seconds_since(start) < 120)
                    if (exchange(port, probe_request) == 206)
                        answered.fetch_add(1);
            });
        for (auto& client : clients)
            client.join();
        const double took = seconds_since(start);
        const ProbeFigures figures = probe.finish();
        std::printf("  %d churned connections: %d answered 206 in %.1f s (%.0f connections/s)\n", churned_connections,
                    answered.load(), took, answered.load() / took);
        print_probe("churn", figures, reference_ms);
        all_back &= print_resources("after the churn", settled_resources(baseline), baseline);
    }

    {
        Probe probe(port);
        std::vector<int> idle;
        for (int i = 0; i < idle_connections; ++i)
            if (const int socket = connect_to(port); socket >= 0)
                idle.push_back(socket);
        std::this_thread::sleep_for(5s);
        const ProbeFigures figures = probe.finish();
        for (const int socket : idle)
            ::close(socket);
        std::printf("  %zu idle connections held for %.0f s\n", idle.size(), std::chrono::duration<double>(5s).count());
        print_probe("idle connections", figures, reference_ms);
        all_back &= print_resources("after the idle connections", settled_resources(baseline), baseline);
    }

    {
        server->set_send_timeout(stalled_send_timeout);
        Probe probe(port);
        std::vector<int> stalled;
        const std::string whole = "GET /media HTTP/1.0\r\n\r\n";
        for (int i = 0; i < stalled_connections; ++i)
            if (const int socket = connect_to(port, 4096); socket >= 0) {
                (void)::send(socket, whole.data(), whole.size(), MSG_NOSIGNAL);
                stalled.push_back(socket);
            }
        std::this_thread::sleep_for(stalled_hold);
        const ProbeFigures figures = probe.finish();
        for (const int socket : stalled)
            ::close(socket);
        std::printf("  %zu clients that stop reading, held for %.0f s (send timeout %.0f s here, 60 s in production)\n",
                    stalled.size(), std::chrono::duration<double>(stalled_hold).count(),
                    std::chrono::duration<double>(stalled_send_timeout).count());
        print_probe("clients that stop reading", figures, reference_ms);
        all_back &= print_resources("after the stalled clients", settled_resources(baseline), baseline);
    }

    server->shutdown();
    server->server_close();
    loop.join();
    link->cut();
    std::filesystem::remove_all(directory);
    if (!all_back)
        std::printf("server soak: descriptors or threads did not come back to their baseline\n");
    return all_back ? 0 : 1;
}
