/*
 * Sends spans of real files into a socket pair with send_file_span and checks both the outcome it
 * returns and the bytes that come out at the other end. The file is shortened after it is opened,
 * to show what happens when it ends before the span does. A second test closes the receiving end
 * first and expects the outcome for a client that left.
 */
#include "served_files.h"
#include "server/file_sender.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace reelhome {
namespace {

struct SpanCase {
    std::uint64_t file_size;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t shrink_to;  // the file's size once the span is opened
    SendOutcome outcome;
    std::uint64_t sent;
};

class SendFileSpan : public testing::TestWithParam<SpanCase> {};

// Pieces are bounded by 1 MiB, so spans above it take several.
TEST_P(SendFileSpan, SendsAtMostTheSpanAndStopsWhereTheFileEnds)
{
    const SpanCase& c = GetParam();
    test::ServedFiles files;
    const QString path = files.write("f.bin", c.file_size);
    FileSpan span{UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY)), c.offset, c.length};
    ASSERT_TRUE(span.file);
    // Truncating by path changes the same file the open descriptor reads, so the span may now
    // reach past its end.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), static_cast<off_t>(c.shrink_to)), 0);

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string received;
    // The reader has to run alongside: a span of some MiB doesn't fit the socket's buffer, and the
    // send would block without it.
    std::thread reader([&] {
        char piece[65536];
        ssize_t n;
        while ((n = ::read(pair[1], piece, sizeof piece)) > 0)
            received.append(piece, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(send_file_span(pair[0], span), c.outcome);
    ::close(pair[0]);
    // The reader ends at the end of the stream, which comes from closing the sending side; joining
    // before that would hang.
    reader.join();
    ::close(pair[1]);
    EXPECT_EQ(received, test::pattern_bytes(c.offset, c.sent));
}

constexpr std::uint64_t mib = 1024 * 1024;

// The second row ends exactly at the file's end: 7 + (3 MiB - 2) = 3 MiB + 5. In the last one the
// file shrinks to 1.5 MiB, so from offset 1 MiB only half a MiB is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendFileSpan,
    testing::Values(SpanCase{1000, 100, 100, 1000, SendOutcome::complete, 100},
                    SpanCase{3 * mib + 5, 7, 3 * mib - 2, 3 * mib + 5, SendOutcome::complete, 3 * mib - 2},
                    SpanCase{1000, 0, 1000, 500, SendOutcome::file_ended, 500},
                    SpanCase{3 * mib, mib, 2 * mib, mib + mib / 2, SendOutcome::file_ended, mib / 2}));

TEST(SendFileSpanToAClosedPeer, EndsQuietlyAsClientGone)
{
    test::ServedFiles files;
    const QString path = files.write("f.bin", 4 * mib);
    FileSpan span{UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY)), 0, 4 * mib};
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    // Run where SIGPIPE is blocked, as on a connection thread.
    SendOutcome outcome{};
    // The signal mask belongs to a thread, so blocking SIGPIPE here leaves the test's own thread
    // as it was. The join makes outcome ready to read.
    std::thread([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        outcome = send_file_span(pair[0], span);
    }).join();
    ::close(pair[0]);
    EXPECT_EQ(outcome, SendOutcome::client_gone);
}

}  // namespace
}  // namespace reelhome
