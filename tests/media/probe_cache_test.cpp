/*
 * Checks when the probe cache reuses an answer and when it has to ask again. Each test hands the
 * cache a prober that counts its calls, and works on small real files because the cache recognises
 * a change by the file's state on disk. Covered are changes to the file, several threads asking at
 * once, and answers that must not be kept.
 */
#include "media/probe.h"
#include "media/probe_cache.h"

#include "media_info_values.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace reelhome {
namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Fixed whole seconds make two writes equal or different in time by choice, not by how fast the
// test runs. It has to follow the write, which sets the time itself.
void set_modified(const QString& path, long seconds)
{
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

// Counts the probes and answers as ffprobe would, with the call number as
// the duration so a reused answer can be told from a fresh one.
struct CountingProber {
    int calls = 0;
    // When set, answers are guesses by suffix, the kind the cache must not keep.
    bool guess = false;
    MediaInfo operator()(const QString& path)
    {
        ++calls;
        if (guess)
            return fallback_probe(path);
        return media_info(path, double(calls), "matroska,webm", "hevc", "ac3", 1920, 1080);
    }
};

TEST(ProbeCache, ProbesAFileOnceUntilItChanges)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("Film.mkv");
    write(movie, "first");
    set_modified(movie, 1'000'000);
    CountingProber prober;
    // Capturing by reference keeps the count in the test's own prober; a copy inside the cache
    // would count unseen.
    ProbeCache cache([&](const QString& path) { return prober(path); });

    EXPECT_EQ(cache.probe(movie).duration, Seconds(1.0));
    EXPECT_EQ(cache.probe(movie).duration, Seconds(1.0));  // a restart on the same file
    EXPECT_EQ(prober.calls, 1);

    // The rows build on each other, each changing one thing from the state before. The first keeps
    // the content and moves the time, the second keeps the time and grows the file, and the third
    // keeps both time and length (13 bytes).
    const struct {
        const char* change;
        QByteArray content;
        long modified;
    } changes[] = {
        {"modification time", "first", 2'000'000},
        {"size", "first, longer", 2'000'000},
        {"replaced by another file of the same size and time", "FIRST, LONGER", 2'000'000},
    };
    int expected_calls = 1;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        if (std::string(c.change).starts_with("replaced")) {
            // The replacement is written while the old movie still exists, so the two are distinct
            // files on disk. The old one is removed first because QFile::rename does not
            // overwrite.
            const QString other = folder.filePath("other.mkv");
            write(other, c.content);
            set_modified(other, c.modified);
            ASSERT_TRUE(QFile::remove(movie));
            ASSERT_TRUE(QFile::rename(other, movie));
        } else {
            write(movie, c.content);
            set_modified(movie, c.modified);
        }
        ++expected_calls;
        // The duration is the call number, so after the first change both probes must say 2: one
        // fresh answer, then the same one reused.
        EXPECT_EQ(cache.probe(movie).duration, Seconds(expected_calls));
        EXPECT_EQ(cache.probe(movie).duration, Seconds(expected_calls));
        EXPECT_EQ(prober.calls, expected_calls);
    }
}

TEST(ProbeCache, AProbeAskedWhileTheSameFileIsProbedWaitsForThatAnswer)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("Film.mkv");
    write(movie, "film");
    std::atomic<int> calls = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ProbeCache cache([&](const QString& path) {
        ++calls;
        released.wait();
        return media_info(path, 7.0, "matroska,webm", "h264", "aac", 1920, 1080);
    });
    std::vector<std::future<MediaInfo>> asked;
    // std::launch::async forces real threads; a deferred call would not start until get(), and the
    // wait below would not end.
    for (int i = 0; i < 3; ++i)
        asked.push_back(std::async(std::launch::async, [&] { return cache.probe(movie); }));
    while (calls == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives the other two threads time to arrive while the first probe is still held. A later one
    // would find the finished answer, so slowness cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    for (std::future<MediaInfo>& answer : asked)
        EXPECT_EQ(answer.get().duration, Seconds(7.0));
    EXPECT_EQ(calls, 1);
}

TEST(ProbeCache, KeepsNeitherGuessesNorFailuresNorMissingFiles)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("Film.mkv");
    write(movie, "x");
    CountingProber prober;
    prober.guess = true;
    bool fail = false;
    ProbeCache cache([&](const QString& path) {
        // The throw happens before the prober is reached, so this path counts its own call.
        if (fail) {
            ++prober.calls;
            throw std::runtime_error("ffprobe gave an unexpected answer");
        }
        return prober(path);
    });

    cache.probe(movie);
    cache.probe(movie);
    EXPECT_EQ(prober.calls, 2) << "a guess by suffix is probed again";

    fail = true;
    EXPECT_THROW(cache.probe(movie), std::runtime_error);
    EXPECT_THROW(cache.probe(movie), std::runtime_error);
    // Two guesses and two failures make four; a remembered failure would have left the count at 3.
    EXPECT_EQ(prober.calls, 4);

    fail = false;
    prober.guess = false;
    // The file is never created. With guess and fail both off the prober gives a full answer, so
    // the missing file is the one reason left not to keep it.
    const QString missing = folder.filePath("gone.mkv");
    cache.probe(missing);
    cache.probe(missing);
    EXPECT_EQ(prober.calls, 6) << "a file that cannot be looked at is not remembered";
}

}  // namespace
}  // namespace reelhome
