/*
 * Drives a running media server through loopback sockets and checks what a client sees: status,
 * headers, body and whether the connection closes. Some tests use LocalMediaServer, which answers
 * an address only after allow_peer; others run MediaHTTPServer on a fixture's thread, where limits
 * and timeouts can be set small. To make a connection count as busy, a test first reads part of a
 * 32 MiB reply, since one that has not asked may be dropped for another. Thread counts are checked
 * only where /proc lists names. The last test calls ServedContent directly, without a socket.
 */
#include "loopback_client.h"
#include "served_files.h"
#include "server/local_media_server.h"
#include "server/media_http_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using test::exchange;
using test::LoopbackClient;
using test::RawResponse;

// The ids of this process's threads with `name`; Linux lists them in /proc.
// Elsewhere none are known, and the tests do not count threads there.
#if defined(__linux__)
constexpr bool thread_names_visible = true;

std::set<QString> thread_ids_named(const QString& name)
{
    std::set<QString> ids;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        // A thread may end between the listing and the open, which then fails and leaves it out.
        // The kernel ends the name with a newline, hence the trim.
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ids.insert(task);
    }
    return ids;
}
#else
constexpr bool thread_names_visible = false;

// Keeps the callers compiling; they look at thread_names_visible before they trust a count.
std::set<QString> thread_ids_named(const QString&)
{
    return {};
}
#endif

int threads_named_now(const QString& name)
{
    return static_cast<int>(thread_ids_named(name).size());
}

// A new thread names itself as it starts; give it a moment to do so.
int threads_named(const QString& name, int expected)
{
    // Waits up to 100 times 20 ms, about 2 s, for threads to appear or, with an expected 0, to
    // end. The last count is returned, so a failed check shows the real number.
    int count = threads_named_now(name);
    for (int i = 0; i < 100 && count != expected; ++i) {
        std::this_thread::sleep_for(20ms);
        count = threads_named_now(name);
    }
    return count;
}

void expect_not_started(const LocalMediaServer& server)
{
    // Both calls need a port, which a stopped server doesn't have, so they go through the same
    // check.
    for (const auto& call : {std::function<void()>([&] { server.port(); }),
                             std::function<void()>([&] { server.url("192.168.1.20", "media"); })}) {
        try {
            call();
            // Unlike FAIL, this doesn't return, so the second call is still tried.
            ADD_FAILURE() << "no failure while stopped";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Media server has not started");
        }
    }
}

TEST(LocalMediaServerLifecycle, StartsOnceStopsOnceAndRestartsOnANewSocket)
{
    // Declared before the server and so destroyed after it.
    test::ServedFiles files;
    LocalMediaServer server;
    expect_not_started(server);
    server.stop();  // before any start: nothing happens

    server.content().set_media_file(files.write("movie.mp4", 1000));
    server.allow_peer("127.0.0.1");
    server.start();
    const int port = server.port();
    EXPECT_GT(port, 0);
    // A second start must leave the running socket alone, which the unchanged port shows.
    server.start();
    EXPECT_EQ(server.port(), port);
    if (thread_names_visible) {
        // No connection has come yet, so the listening thread is the only one with this name.
        EXPECT_EQ(threads_named("reelhome-http", 1), 1);
    }
    EXPECT_EQ(exchange(port, "GET /media HTTP/1.0\r\n\r\n").status(), 200);

    server.stop();
    server.stop();
    expect_not_started(server);
    EXPECT_TRUE(test::refuses_connections(port));
    if (thread_names_visible) {
        // The request above left a connection thread behind, so a count of 0 means that stop ends
        // idle connection threads too.
        EXPECT_EQ(threads_named("reelhome-http", 0), 0);
    }

    // The file and the allowed address are not set again: both must survive the stop. The port is
    // asked for anew, since the new socket may have another.
    server.start();
    EXPECT_EQ(exchange(server.port(), "GET /media HTTP/1.0\r\n\r\n").status(), 200);
}

TEST(LocalMediaServerUrl, StripsLeadingSlashesOfTheRouteOnly)
{
    LocalMediaServer server;
    server.start();
    const QString base = QStringLiteral("http://192.168.1.20:%1/").arg(server.port());
    // The host is taken as given, while the port comes from the running server. Slashes and blanks
    // inside the route stay as they are, without escaping.
    EXPECT_EQ(server.url("192.168.1.20", "media"), base + "media");
    EXPECT_EQ(server.url("192.168.1.20", "/media"), base + "media");
    EXPECT_EQ(server.url("192.168.1.20", "//media"), base + "media");
    EXPECT_EQ(server.url("192.168.1.20", ""), base);
    EXPECT_EQ(server.url("192.168.1.20", "subtitles/a b//c"), base + "subtitles/a b//c");
}

// Gives each test a started server with a 1000-byte file and this machine allowed as a peer. A
// test may put another file in its place while the server runs.
class ServerOverLoopback : public testing::Test {
protected:
    ServerOverLoopback()
    {
        server.content().set_media_file(files.write("movie.mp4", 1000));
        // As after a cast to a TV on this machine.
        server.allow_peer("127.0.0.1");
        server.start();
        port = server.port();
    }
    test::ServedFiles files;
    LocalMediaServer server;
    int port = 0;
};

TEST_F(ServerOverLoopback, AnswersKeepAliveRequestsInHttp10AndCloses)
{
    LoopbackClient client(port);
    // The request asks for HTTP/1.1 and an open connection; the reply must still be HTTP/1.0 and
    // end with a close.
    client.send("GET /media HTTP/1.1\r\nHost: tv\r\nConnection: keep-alive\r\n\r\n");
    const RawResponse response = client.read_response();
    EXPECT_EQ(response.status_line, "HTTP/1.0 200 OK");
    EXPECT_TRUE(response.closed_by_server);
    const auto names = response.header_names();
    // Guards the two index accesses below, which would be out of bounds on a shorter list.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Server");
    EXPECT_EQ(names[1], "Date");
    EXPECT_TRUE(
        QRegularExpression(
            R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$)")
            .match(QString::fromStdString(*response.header("Date")))
            .hasMatch())
        << *response.header("Date");
    EXPECT_EQ(response.body, test::pattern_bytes(0, 1000));
}

TEST_F(ServerOverLoopback, RejectsMalformedAndUnsupportedRequestsWithAnErrorPage)
{
    // Methods are case-sensitive, so "get" is an unknown method (501), not a malformed line.
    // "HTTP/2.0" can be read but isn't supported (505), while "HTTP/one" can't be read at all
    // (400). The same 20000 letters give 414 in the path and 431 in a header.
    const std::vector<std::pair<std::string, int>> cases = {
        {"POST /media HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 501},
        {"get /media HTTP/1.1\r\n\r\n", 501},
        {"GET /media HTTP/2.0\r\n\r\n", 505},
        {"GET /media HTTP/one\r\n\r\n", 400},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        [] {
            std::string many = "GET /media HTTP/1.1\r\n";
            // Each of these headers is short; it is their number, 150, that has to be refused.
            for (int i = 0; i < 150; ++i)
                many += "X-" + std::to_string(i) + ": v\r\n";
            return std::pair<std::string, int>{many + "\r\n", 431};
        }(),
        {"GET /media HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& [request, status] : cases) {
        const RawResponse response = exchange(port, request);
        // Forty characters tell the cases apart without printing a 20000-letter request.
        SCOPED_TRACE(request.substr(0, 40));
        EXPECT_EQ(response.status(), status);
        EXPECT_EQ(response.status_line.substr(0, 9), "HTTP/1.0 ");
        EXPECT_TRUE(response.closed_by_server);
        // The whole list is compared, so an additional header or another order fails as well.
        EXPECT_EQ(response.header_names(),
                  (std::vector<std::string>{"Server", "Date", "Connection", "Content-Type", "Content-Length"}));
        EXPECT_EQ(*response.header("Connection"), "close");
        EXPECT_EQ(*response.header("Content-Type"), "text/html;charset=utf-8");
        EXPECT_EQ(*response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_NE(response.body.find("<html"), std::string::npos);
        EXPECT_NE(response.body.find(std::to_string(status)), std::string::npos);
    }
}

TEST_F(ServerOverLoopback, HeadOfAMissingPathGetsTheLengthButNoPage)
{
    const RawResponse response = exchange(port, "HEAD /nothing HTTP/1.0\r\n\r\n");
    EXPECT_EQ(response.status_line, "HTTP/1.0 404 Not Found");
    // HEAD announces the length the page would have with GET, so it must not be 0 although no body
    // follows.
    EXPECT_NE(std::stoi(*response.header("Content-Length")), 0);
    EXPECT_TRUE(response.body.empty());
}

TEST_F(ServerOverLoopback, ConnectionThreadsWaitForTheNextConnectionInsteadOfEnding)
{
    if (!thread_names_visible)
        GTEST_SKIP() << "this system does not list its threads by name";
    EXPECT_EQ(exchange(port, "GET /media HTTP/1.0\r\n\r\n").status(), 200);
    // The listening thread and the finished connection's thread, which
    // inherits its name.
    ASSERT_EQ(threads_named("reelhome-http", 2), 2);
    // Ids are compared rather than counts, since a thread that ended and was replaced would leave
    // the count unchanged.
    const std::set<QString> before = thread_ids_named("reelhome-http");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(exchange(port, "GET /media HTTP/1.0\r\nRange: bytes=1-2\r\n\r\n").status(), 206);
    const std::set<QString> after = thread_ids_named("reelhome-http");
    // std::includes needs sorted input, which std::set gives; it holds when every earlier thread
    // is still there.
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    // A few more threads are allowed, as a request may come before the last thread is waiting
    // again. From 2 threads the limit is 6, while one per request would make 22.
    EXPECT_LT(after.size(), before.size() + 5) << "connections one after another each got a new thread";
}

constexpr std::uint64_t big_size = 32ull * 1024 * 1024;

TEST_F(ServerOverLoopback, TransferInProgressOutlivesStop)
{
    server.content().set_media_file(files.write_sparse("big.mkv", big_size));
    LoopbackClient client(port);
    client.send("GET /media HTTP/1.0\r\n\r\n");
    // Having part of the reply proves that the transfer began before stop is called.
    std::string received = client.read_some(1024 * 1024);
    ASSERT_FALSE(received.empty());

    // Runs on another thread so that a stop which waits shows up as a timeout. The client reads
    // nothing meanwhile, so the transfer can't finish by itself.
    auto stopping = std::async(std::launch::async, [&] { server.stop(); });
    ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready) << "stop waited for the transfer";
    EXPECT_TRUE(test::refuses_connections(port));

    bool closed = false;
    // The rest is appended to the first part, as the headers needed to find the body are in that
    // part.
    received += client.read_to_end(60s, &closed);
    const RawResponse response = test::parse_raw_response(received);
    EXPECT_TRUE(closed);
    EXPECT_EQ(response.body.size(), big_size);
}

TEST_F(ServerOverLoopback, ClientLeavingMidTransferDoesNotDisturbOthers)
{
    server.content().set_media_file(files.write_sparse("big.mkv", big_size));
    {
        LoopbackClient leaving(port);
        leaving.send("GET /media HTTP/1.0\r\n\r\n");
        ASSERT_FALSE(leaving.read_some(1024 * 1024).empty());
        // The socket is closed at the end of this scope, in the middle of the transfer, and the
        // server's send meets a reset.
        leaving.reset_on_close();
    }
    LoopbackClient staying(port);
    staying.send("GET /media HTTP/1.0\r\nRange: bytes=1000-\r\n\r\n");
    const RawResponse response = staying.read_response(60s);
    EXPECT_EQ(response.status(), 206);
    // The range starts at byte 1000 and runs to the end, so 1000 bytes are missing from the full
    // size.
    EXPECT_EQ(response.body.size(), big_size - 1000);
    EXPECT_EQ(exchange(port, "GET /nothing HTTP/1.0\r\n\r\n").status(), 404);
}

TEST_F(ServerOverLoopback, SilentConnectionsMakeRoomForARequestButOneThatAskedKeepsItsTransfer)
{
    server.content().set_media_file(files.write_sparse("big.mkv", big_size));
    LoopbackClient asked(port);
    asked.send("GET /media HTTP/1.0\r\n\r\n");
    // One byte of the reply is enough to show that the server has read this request, before the
    // silent crowd arrives.
    std::string received = asked.read_some(1);
    ASSERT_FALSE(received.empty());

    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < 200; ++i)
        silent.push_back(std::make_unique<LoopbackClient>(port));
    // All connections come from one address and far exceed what it may hold, so this is answered
    // only if silent ones give way.
    const RawResponse answered = exchange(port, "GET /media HTTP/1.0\r\nRange: bytes=0-99\r\n\r\n");
    EXPECT_EQ(answered.status(), 206);
    EXPECT_EQ(answered.body.size(), 100u);

    bool closed = false;
    // The first one opened has waited longest. An empty read alone could also be a timeout, so
    // closed is checked too.
    EXPECT_EQ(silent.front()->read_to_end(10s, &closed), "");
    EXPECT_TRUE(closed) << "the longest-waiting silent connection was not dropped";
    received += asked.read_to_end(60s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(test::parse_raw_response(received).body.size(), big_size);
}

TEST(LocalMediaServerTeardown, ConnectionsOutlivingTheServerAreClosedUnanswered)
{
    auto server = std::make_unique<LocalMediaServer>();
    server->allow_peer("127.0.0.1");
    server->start();
    LoopbackClient client(server->port());
    // The blank line that ends the headers is held back, so the connection thread is left waiting
    // for the rest.
    client.send("GET /media HTTP/1.0\r\n");
    // Connections are accepted in order: once a later one is answered, the
    // first is in the hands of its connection thread.
    EXPECT_EQ(exchange(server->port(), "GET /nothing HTTP/1.0\r\n\r\n").status(), 404);
    // The server goes first and the request is completed afterwards, when there is no content left
    // to answer from; the thread may only close.
    server.reset();
    client.send("\r\n");
    bool closed = false;
    EXPECT_EQ(client.read_to_end(10s, &closed), "");
    EXPECT_TRUE(closed);
}

TEST(LocalMediaServerPeers, OnlyTheTvCastToIsAnsweredAndOthersTakeNothingFromIt)
{
    test::ServedFiles files;
    LocalMediaServer server;
    server.content().set_media_file(files.write("movie.mp4", 1000));
    server.start();
    const std::string ask = "GET /media HTTP/1.0\r\nRange: bytes=0-99\r\n\r\n";
    const auto turned_away = [&](const char* from) {
        LoopbackClient client(server.port(), from);
        client.send(ask);
        bool closed = false;
        // The read is evaluated first and sets closed, which the right side then looks at. Being
        // turned away means no byte at all, not even an error page.
        return client.read_to_end(10s, &closed).empty() && closed;
    };
    // Before any cast nobody is answered, not even this machine.
    EXPECT_TRUE(turned_away("127.0.0.1"));

    server.allow_peer("127.0.0.1");  // the TV
    EXPECT_TRUE(turned_away("127.0.0.3"));
    EXPECT_EQ(exchange(server.port(), ask).status(), 206);

    // A crowd from another machine, all still open, neither takes a slot nor
    // holds the TV up.
    std::vector<std::unique_ptr<LoopbackClient>> crowd;
    for (int i = 0; i < 100; ++i)
        crowd.push_back(std::make_unique<LoopbackClient>(server.port(), "127.0.0.3"));
    const RawResponse answered = exchange(server.port(), ask);
    EXPECT_EQ(answered.status(), 206);
    EXPECT_EQ(answered.body.size(), 100u);
    bool closed = false;
    // Even the newest of the crowd is closed without an answer, so none of them was left waiting
    // for a slot.
    EXPECT_EQ(crowd.back()->read_to_end(10s, &closed), "");
    EXPECT_TRUE(closed);

    // Allowed addresses stay allowed when the server starts again.
    server.stop();
    server.start();
    EXPECT_EQ(exchange(server.port(), ask).status(), 206);
    EXPECT_TRUE(turned_away("127.0.0.3"));
}

// Runs MediaHTTPServer without LocalMediaServer around it, to reach its limits. No peer is allowed
// here, yet requests are answered, so tests can use several loopback addresses.
class MediaHttpServerLimits : public testing::Test {
protected:
    MediaHttpServerLimits()
        : link(std::make_shared<ContentLink>(content)),
          server(std::make_shared<MediaHTTPServer>("127.0.0.1", 0, link)),
          loop([this] { server->serve_forever(); })
    {
    }
    ~MediaHttpServerLimits() override
    {
        // The loop has to end before its thread can be joined, and the link is cut last, when that
        // thread no longer runs and content still exists.
        server->shutdown();
        server->server_close();
        loop.join();
        link->cut();
    }
    // Members are built in this order whatever the constructor lists. The thread comes last
    // because it uses server at once.
    ServedContent content;
    std::shared_ptr<ContentLink> link;
    std::shared_ptr<MediaHTTPServer> server;
    std::thread loop;
};

TEST_F(MediaHttpServerLimits, SilentPeerIsDisconnectedAfterTheRequestTimeout)
{
    // Set before the client connects, so that its connection starts with the short timeout.
    server->set_request_timeout(200ms);
    LoopbackClient silent(server->port());
    bool closed = false;
    EXPECT_EQ(silent.read_to_end(10s, &closed), "");
    EXPECT_TRUE(closed);
}

TEST_F(MediaHttpServerLimits, ConnectionBeyondTheCapGets503)
{
    test::ServedFiles files;
    content.set_media_file(files.write_sparse("big.mkv", big_size));
    server->set_max_connections(1);
    LoopbackClient holding(server->port());
    holding.send("GET /media HTTP/1.0\r\n\r\n");
    std::string received = holding.read_some(1);  // its request has arrived: it keeps its slot
    ASSERT_FALSE(received.empty());
    // The only slot is held by a connection that has already asked, so the newcomer is refused
    // instead of taking its place, and gets a real reply.
    const RawResponse refused = exchange(server->port(), "GET /media HTTP/1.0\r\n\r\n");
    EXPECT_EQ(refused.status(), 503);
    EXPECT_EQ(*refused.header("Connection"), "close");

    bool closed = false;
    received += holding.read_to_end(60s, &closed);
    // The refusal must not have cut the holder's transfer short.
    EXPECT_EQ(test::parse_raw_response(received).body.size(), big_size);
}

// Asks for a small range again and again until it is answered with 206,
// for up to about 30 s; returns the last answer.
RawResponse first_partial_answer(int port)
{
    RawResponse answered;
    for (int attempt = 0; attempt < 300; ++attempt) {
        // Each attempt is a new connection, so it is refused while the slot is still held and gets
        // through once it is free.
        answered = exchange(port, "GET /media HTTP/1.0\r\nRange: bytes=0-99\r\n\r\n");
        if (answered.status() == 206)
            break;
        std::this_thread::sleep_for(100ms);
    }
    return answered;
}

TEST_F(MediaHttpServerLimits, ClientThatStopsReadingGivesUpItsSlotAfterTheSendTimeout)
{
    test::ServedFiles files;
    content.set_media_file(files.write_sparse("big.mkv", big_size));  // far more than the socket buffers hold
    server->set_max_connections(1);
    server->set_send_timeout(300ms);
    LoopbackClient stuck(server->port());
    stuck.send("GET /media HTTP/1.0\r\n\r\n");
    ASSERT_FALSE(stuck.read_some(1).empty());  // its transfer has begun, and now it stops reading

    const RawResponse answered = first_partial_answer(server->port());
    // With a single slot, a 206 is possible only after the stuck transfer was ended.
    EXPECT_EQ(answered.status(), 206);
    // A sparse file that was never written to reads as zero bytes.
    EXPECT_EQ(answered.body, std::string(100, '\0'));
}

TEST_F(MediaHttpServerLimits, OneAddressHoldsAtMostSixteenConnections)
{
    test::ServedFiles files;
    content.set_media_file(files.write_sparse("big.mkv", big_size));
    std::vector<std::unique_ptr<LoopbackClient>> holding;
    for (int i = 0; i < 16; ++i) {
        holding.push_back(std::make_unique<LoopbackClient>(server->port()));
        holding.back()->send("GET /media HTTP/1.0\r\n\r\n");
        // Waiting for a byte each time makes sure that this connection has asked, so a later one
        // can't push it out as silent.
        ASSERT_FALSE(holding.back()->read_some(1).empty()) << i;
    }
    const std::string ask = "GET /media HTTP/1.0\r\nRange: bytes=0-99\r\n\r\n";
    // This is the seventeenth from the same address. The next line shows that the server as a
    // whole still has room.
    EXPECT_EQ(exchange(server->port(), ask).status(), 503);
    EXPECT_EQ(exchange(server->port(), ask, "127.0.0.2").status(), 206) << "another address still has room";
    holding.pop_back();
    // The server notices the closed client only some time later, so the request is repeated until
    // it succeeds.
    EXPECT_EQ(first_partial_answer(server->port()).status(), 206) << "a share given back is taken again";
}

TEST_F(MediaHttpServerLimits, AResponseMovingLessThanItsPaceEnds)
{
    test::ServedFiles files;
    content.set_media_file(files.write_sparse("big.mkv", big_size));
    // The rule of 64 KiB a minute, scaled down to a test's time.
    server->set_minimum_pace(PaceRule{256 * 1024, 1s});
    // Always reading, so never without progress, but too slowly: 8 KiB
    // every 200 ms through a small window.
    LoopbackClient trickle(server->port(), "127.0.0.1", 16 * 1024);
    trickle.send("GET /media HTTP/1.0\r\n\r\n");
    std::size_t received = 0;
    bool ended = false;
    // At 8 KiB per 200 ms, or 40 KiB a second, the 32 MiB would take over 13 minutes. An end
    // within these 30 s can't be the normal one.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!ended && std::chrono::steady_clock::now() < give_up) {
        const std::string piece = trickle.read_some(8 * 1024, 5s);
        // An empty piece counts as the end of the stream, and the loop stops there.
        ended = piece.empty();
        received += piece.size();
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(ended) << "a reader too slow for its pace kept its connection";
    // Far less than the whole file arrived, so the response was cut off rather than completed.
    EXPECT_LT(received, big_size / 2);
}

}  // namespace
}  // namespace reelhome

namespace reelhome {
namespace {

// A conversion left for the TV's first request: that request's User-Agent
// chooses it, once, and requests that come meanwhile wait for its folder.
TEST_F(ServerOverLoopback, TheFirstHlsRequestChoosesTheConversionByItsUserAgentOnce)
{
    const QString chosen = files.make_dir("chosen");
    files.write_text("chosen/index.m3u8", "#EXTM3U\n");
    // The callback runs on a connection's thread, so its counter is atomic and heard is guarded by
    // the mutex.
    std::atomic<int> choices{0};
    std::mutex heard_mutex;
    QString heard;
    server.content().set_hls_choice([&](const QString& user_agent) -> std::optional<QString> {
        ++choices;
        {
            // The lock covers just the assignment and is released before the long sleep.
            std::lock_guard lock(heard_mutex);
            heard = user_agent;
        }
        // As long as a conversion takes to its first segment.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return chosen;
    });
    const std::string ask = "GET /hls/index.m3u8 HTTP/1.0\r\nUser-Agent: CrKey/1.56 DeviceType/AndroidTV\r\n\r\n";
    std::vector<std::thread> tvs;
    // Sized before the threads start, so each writes its own element and nothing is moved under
    // them.
    std::vector<test::RawResponse> answers(3);
    // The index is captured by value, because the loop changes i while the threads run.
    for (std::size_t i = 0; i < answers.size(); ++i)
        tvs.emplace_back([&, i] { answers[i] = test::exchange(port, ask); });
    for (std::thread& tv : tvs)
        tv.join();
    // Three requests came but one choice was made, and all three got the playlist, so the others
    // waited for its result.
    EXPECT_EQ(choices.load(), 1);
    EXPECT_EQ(heard, QStringLiteral("CrKey/1.56 DeviceType/AndroidTV"));
    for (const test::RawResponse& answer : answers) {
        EXPECT_EQ(answer.status(), 200);
        EXPECT_EQ(answer.body, "#EXTM3U\n");
    }
    EXPECT_EQ(server.content().hls_directory(), chosen);
    // The User-Agent is also kept by the client's address and can be asked for later.
    EXPECT_EQ(server.content().user_agent_of(QStringLiteral("127.0.0.1")),
              QStringLiteral("CrKey/1.56 DeviceType/AndroidTV"));
}

// The next cast replaces a choice not made yet, and one that failed
// serves nothing.
TEST(ServedContentChoice, AReplacedOrFailedChoiceServesNothingOfIt)
{
    ServedContent content;
    int choices = 0;
    content.set_hls_choice([&](const QString&) -> std::optional<QString> {
        ++choices;
        return QStringLiteral("/tmp/old");
    });
    // Setting a folder, even none, drops the pending choice, so the request below must not call
    // it.
    content.set_hls_directory(std::nullopt);
    EXPECT_EQ(content.hls_directory_for(QStringLiteral("tv")), std::nullopt);
    EXPECT_EQ(choices, 0);

    content.set_hls_choice([&](const QString&) -> std::optional<QString> {
        ++choices;
        // The exception must not reach the caller: it turns into no folder.
        throw std::runtime_error("ffmpeg could not start");
    });
    EXPECT_EQ(content.hls_directory_for(QStringLiteral("tv")), std::nullopt);
    // A failed choice isn't tried again, so the second request gets the same answer and choices
    // stays at 1.
    EXPECT_EQ(content.hls_directory_for(QStringLiteral("tv")), std::nullopt);
    EXPECT_EQ(choices, 1);
}

}  // namespace
}  // namespace reelhome
