// The accept loop with every descriptor in use, watched through the loop
// thread's state in /proc: Linux only (built there alone, see CMakeLists.txt).
#include "server/content_link.h"
#include "server/media_http_server.h"
#include "server/served_content.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// Whether a thread is running or waiting for a processor, as opposed to
// sleeping; read from a stat file that stays open, since no descriptor may
// be left to open it anew.
bool is_runnable(int stat_file)
{
    // The state letter stands near the start of the line, so a tail cut off by this buffer does no
    // harm.
    char text[512];
    // Reading at offset 0 gives a fresh state each time; a plain read would go on from the end of
    // the last sample and find nothing.
    const ssize_t got = ::pread(stat_file, text, sizeof text - 1, 0);
    if (got <= 0)
        return false;
    const std::string stat(text, static_cast<std::size_t>(got));
    // The thread name in parentheses may itself hold spaces or a ')', so the last ')' is sought.
    // In "7 (a) b) R 1" the letter R is two places after it.
    const auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'R';
}

TEST(MediaHttpServerDescriptors, AcceptLoopWaitsInsteadOfSpinningWhileDescriptorsAreOut)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    ServedContent content;
    auto link = std::make_shared<ContentLink>(content);
    auto server = std::make_shared<MediaHTTPServer>("127.0.0.1", 0, link);
    std::promise<pid_t> loop_thread;
    std::thread loop([&] {
        // The id has to be taken on the loop's own thread; the get() below blocks until it is
        // there.
        loop_thread.set_value(::gettid());
        server->serve_forever();
    });
    const std::string stat_path = "/proc/self/task/" + std::to_string(loop_thread.get_future().get()) + "/stat";
    // The stat file and the client's socket are opened now, because neither could be once the
    // descriptors run out.
    const int stat_file = ::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stat_file, 0);
    const int pending = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(pending, 0);

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Only the soft limit goes down, so it may be raised again without privileges, and 256 keeps
    // the filling loop short.
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // Copies are made until dup fails, which leaves accept no number to give a new connection.
    for (int fd; (fd = ::dup(stat_file)) >= 0;)
        fillers.push_back(fd);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake from the listen backlog, so this succeeds without an
    // accept and leaves the listening socket readable.
    const int connected = ::connect(pending, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int runnable = 0;
    // Fifty samples 20 ms apart cover about a second. A spinning loop would be runnable in nearly
    // all of them; the bound of 25 allows for chance wakeups.
    for (int sample = 0; sample < 50; ++sample) {
        std::this_thread::sleep_for(20ms);
        runnable += is_runnable(stat_file) ? 1 : 0;
    }
    for (const int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &original);

    ASSERT_EQ(connected, 0);
    EXPECT_LT(runnable, 25) << "the accept loop kept running while no descriptor was free";
    const std::string request = "OPTIONS / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(pending, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The wait is bounded, so a server that never accepts fails the test instead of hanging it in
    // recv.
    pollfd answer{pending, POLLIN, 0};
    ASSERT_EQ(::poll(&answer, 1, 10000), 1) << "the waiting client was not answered once descriptors were back";
    char reply[64] = {};
    EXPECT_GT(::recv(pending, reply, sizeof reply - 1, 0), 0);
    EXPECT_EQ(std::string(reply).substr(0, 12), "HTTP/1.0 204");

    ::close(pending);
    ::close(stat_file);
    // The loop has to be told to stop before the join, or the join would wait for serve_forever
    // without end.
    server->shutdown();
    server->server_close();
    loop.join();
    link->cut();
}

}  // namespace
}  // namespace reelhome
