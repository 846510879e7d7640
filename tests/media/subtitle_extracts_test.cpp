#include "media/subtitle_extracts.h"

#include "base/child_process.h"
#include "base/operation_cancelled.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// The cue lies well after zero, so a copy with shifted times would not contain the same timing
// line.
const QByteArray cues = "WEBVTT\n\n00:00:41.000 --> 00:00:42.000\nForty-one\n";

QByteArray contents(const QString& path)
{
    // A file that cannot be opened gives the same empty result as an empty one; the wait for the
    // pid file below relies on that.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Extracts : ::testing::Test {
    void SetUp() override
    {
        movie = folder.filePath(QStringLiteral("film.mkv"));
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a movie");
    }

    // Reads that answer at once, counting which streams were read.
    SubtitleExtracts::Reader counting()
    {
        return [this](const QString&, int stream, const StopToken&) {
            ++reads_of[stream];
            return cues;
        };
    }

    // Outlives the SubtitleExtracts local to a test body, so the folder is removed only after that
    // object is gone.
    QTemporaryDir folder;
    QString movie;
    // Indexed by stream number, so only streams 0 to 3 may be asked for through counting().
    std::atomic<int> reads_of[4] = {};
};

TEST_F(Extracts, EachStreamOfAMovieIsReadOnceAndKeptUnshifted)
{
    SubtitleExtracts extracts(folder.path(), counting());
    const std::optional<QString> first = extracts.get(movie, 2, {}, {}, 5s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith(folder.path()));
    EXPECT_TRUE(contents(*first).contains("00:00:41.000 --> 00:00:42.000\nForty-one")) << contents(*first).data();
    EXPECT_EQ(extracts.get(movie, 2, {}, {}, 5s), first);
    // The same file spelled with "./" must find the same extract, so the path cannot be compared
    // as raw text.
    EXPECT_EQ(extracts.get(QDir(folder.path()).filePath(QStringLiteral("./film.mkv")), 2, {}, {}, 5s), first);
    const std::optional<QString> other = extracts.get(movie, 3, {}, {}, 5s);
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    EXPECT_EQ(reads_of[2], 1);
    EXPECT_EQ(reads_of[3], 1);
    EXPECT_EQ(extracts.reads_started(), 2);
}

TEST_F(Extracts, StreamsBegunTogetherAreOneReadThatEveryAskFinds)
{
    SubtitleExtracts extracts(folder.path(), counting());
    extracts.begin(movie, {1, 2, 3}, {});
    extracts.begin(movie, {2, 3}, {});  // all three are being read or read
    for (int stream : {1, 2, 3})
        EXPECT_TRUE(extracts.get(movie, stream, {}, {}, 5s)) << stream;
    // Three streams in one begin() count as one read, though the reader is called once per stream:
    // 1 started, 1 + 1 + 1 = 3 calls.
    EXPECT_EQ(extracts.reads_started(), 1);
    EXPECT_EQ(reads_of[1] + reads_of[2] + reads_of[3], 3);
    extracts.begin(movie, {0, 3}, {});
    EXPECT_TRUE(extracts.get(movie, 0, {}, {}, 5s));
    EXPECT_EQ(extracts.reads_started(), 2) << "only the stream not read yet is read";
    EXPECT_EQ(reads_of[3], 1);
}

TEST_F(Extracts, AChangedMovieIsReadAgain)
{
    SubtitleExtracts extracts(folder.path(), counting());
    const std::optional<QString> before = extracts.get(movie, 2, {}, {}, 5s);
    ASSERT_TRUE(before);
    struct Change {
        const char* what;
        std::function<void(QFile&)> make;
    };
    const Change changes[] = {
        {"size", [](QFile& file) { file.write(" and more"); }},
        {"modification time",
         [](QFile& file) {
             // An hour back is sure to differ from the time the file already has, which "now"
             // might not on a coarse clock. The size stays as it was, so the time alone must give
             // the change away.
             file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
         }},
    };
    int reads = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        {
            // Closed at the end of this block, so the buffered write is on disk before the next
            // ask looks at the movie.
            QFile file(movie);
            ASSERT_TRUE(file.open(QIODevice::Append));
            change.make(file);
        }
        const std::optional<QString> after = extracts.get(movie, 2, {}, {}, 5s);
        ASSERT_TRUE(after);
        // The count goes from 1 to 2 for the size and to 3 for the time; asking again for an
        // unchanged movie must not raise it.
        EXPECT_EQ(reads_of[2], ++reads);
        EXPECT_EQ(extracts.get(movie, 2, {}, {}, 5s), after);
        EXPECT_EQ(reads_of[2], reads);
    }
    // The copy of the movie as it was is gone with it.
    EXPECT_FALSE(QFile::exists(*before));
}

TEST_F(Extracts, AskersAtTheSameTimeShareOneReadAndAnImpatientOneFindsItLater)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // The reader holds references to the three locals above, which are declared first so that they
    // outlive extracts and a read still using them.
    SubtitleExtracts extracts(folder.path(), [&](const QString&, int, const StopToken&) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        return cues;
    });
    // The impatient one is the cast that goes without the track.
    EXPECT_FALSE(extracts.get(movie, 2, {}, {}, 100ms));
    std::optional<QString> answers[3];
    std::vector<std::thread> askers;
    for (auto& answer : answers)
        askers.emplace_back([&] { answer = extracts.get(movie, 2, {}, {}, 20s); });
    // Lets the askers get as far as waiting. One that starts late finds the finished extract
    // instead, so the checks do not hang on this delay.
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (std::thread& asker : askers)
        asker.join();
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer, answers[0]);
    }
    // With no time to wait, only an extract that is already there can be returned.
    EXPECT_EQ(extracts.get(movie, 2, {}, {}, 0ms), answers[0]);
    EXPECT_EQ(extracts.reads_started(), 1);
}

bool process_gone(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the pid exists. A child that has ended but
    // was not waited for still exists, so this turns true only once it has been reaped too.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(Extracts, AStopEndsTheReadingChildAtOnceAndTheNextAskReadsAfresh)
{
    const QString pid_file = folder.filePath(QStringLiteral("pid"));
    SubtitleExtracts extracts(folder.path(), [&](const QString&, int, const StopToken& stop) {
        // exec makes sleep take over the shell's pid, so the number written is that of the process
        // that has to die.
        const std::string script = "echo $$ > '" + pid_file.toStdString() + "'; exec sleep 60";
        return QByteArray::fromStdString(run_process({"/bin/sh", "-c", script}, 120s, stop).standard_output);
    });
    StopSource read_stop;
    // A zero wait starts the read and returns without its result.
    EXPECT_FALSE(extracts.get(movie, 2, read_stop.get_token(), {}, 0ms));
    pid_t pid = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The shell creates the file before writing to it, so an empty or absent file gives 0 and the
    // loop looks again.
    while (pid == 0 && std::chrono::steady_clock::now() < deadline) {
        pid = contents(pid_file).trimmed().toInt();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process_gone(pid));

    // A preparation waiting for it gives up on its own stop.
    StopSource wait_stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        wait_stop.request_stop();
    });
    // The first token belongs to the read and the second to this wait alone, so the child must
    // survive the second one's stop.
    EXPECT_FALSE(extracts.get(movie, 2, read_stop.get_token(), wait_stop.get_token(), 30s));
    stopper.join();
    EXPECT_FALSE(process_gone(pid));

    const auto stopped = std::chrono::steady_clock::now();
    read_stop.request_stop();
    while (!process_gone(pid) && std::chrono::steady_clock::now() - stopped < 5s)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(process_gone(pid));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);

    // A stopped source stays stopped, so the new read needs a token of its own.
    StopSource next;
    QFile::remove(pid_file);
    EXPECT_FALSE(extracts.get(movie, 2, next.get_token(), {}, 0ms));
    EXPECT_EQ(extracts.reads_started(), 2);
    // The close stops it too, and waits for nothing longer than the kill.
}

TEST_F(Extracts, AFailedReadIsToldOnceAndNotTriedAgain)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> told;
    SubtitleExtracts extracts(folder.path(), [this](const QString&, int stream, const StopToken&) -> QByteArray {
        ++reads_of[stream];
        throw std::runtime_error("no such stream");
    });
    extracts.set_failure_listener([&](const QString& which, const QString&) {
        std::lock_guard lock(mutex);
        told.push_back(which);
        changed.notify_all();
    });
    EXPECT_FALSE(extracts.get(movie, 1, {}, {}, 5s));
    EXPECT_FALSE(extracts.get(movie, 1, {}, {}, 5s));
    EXPECT_EQ(reads_of[1], 1);
    std::unique_lock lock(mutex);
    // The listener may be called from another thread, so the test waits for it rather than
    // expecting it to have run before get() returned.
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<QString>{movie});
}

}  // namespace
}  // namespace reelhome
