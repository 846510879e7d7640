/*
 * Checks how HLSTranscoder reacts to the free space where it writes: it refuses a start, ends a
 * running conversion, or waits for an old one's folder to go. Four tests replace the measurement
 * with a callback in a FreeSpacePolicy, which they set before start; the last runs a helper
 * program on a real tmpfs. The fixture points TMPDIR at a fresh folder for each test, so
 * conversion folders found there are the test's own. The fake ffmpeg reports its pid, by which the
 * tests tell whether it still runs.
 */
#include "test_support.h"
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::FakeFfmpeg;

constexpr std::uint64_t mib = 1024 * 1024;

// A file system with 4 GiB free, or 100 MiB once `low` is set.
struct FakeDisk {
    // Both are atomic because the policy's callback runs while the test thread sleeps or changes
    // them.
    std::atomic<bool> low{false};
    std::atomic<int> looks{0};
};

// The callback shares ownership of the disk, so it stays valid for as long as the policy is kept.
// The margin is left at its default, which the policy's messages give as 536 MB: 100 MiB (about
// 105 MB) falls short of it, 4096 MiB does not.
FreeSpacePolicy pretend(std::shared_ptr<FakeDisk> disk)
{
    FreeSpacePolicy policy;
    policy.interval = 50ms;
    policy.free_bytes = [disk](const QString&) -> std::optional<std::uint64_t> {
        ++disk->looks;
        return disk->low ? 100 * mib : 4096 * mib;
    };
    return policy;
}

// Also empty when the directory itself does not exist.
QStringList hls_folders(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("reelhome-hls-*")}, QDir::Dirs);
}

class FreeSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_temp.isValid());
        _saved = qgetenv("TMPDIR");
        // Has to be set before a conversion starts, as QDir::tempPath() reads TMPDIR.
        qputenv("TMPDIR", _temp.path().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", _saved); }

    QTemporaryDir _temp;
    QByteArray _saved;
};

TEST_F(FreeSpace, TooLittleRoomRefusesTheStartBeforeAnythingIsWritten)
{
    FakeFfmpeg ffmpeg("ready_and_runs.sh");
    HLSTranscoder transcoder;
    auto disk = std::make_shared<FakeDisk>();
    disk->low = true;
    transcoder.set_free_space_policy(pretend(disk));
    try {
        transcoder.start(QStringLiteral("/movies/film.mkv"));
        FAIL() << "started with 100 MiB free";
    } catch (const TranscodeError& error) {
        const QString message = QString::fromUtf8(error.what());
        EXPECT_TRUE(message.contains(QDir::tempPath())) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("TMPDIR"))) << message.toStdString();
    }
    // No pid means the refusal came before ffmpeg was launched. The exception alone tells of it,
    // so no interruption is left to take.
    EXPECT_TRUE(ffmpeg.reported_pids().empty());
    EXPECT_TRUE(hls_folders(_temp.path()).isEmpty());
    EXPECT_FALSE(transcoder.take_interruption());
}

TEST_F(FreeSpace, RunningLowMidConversionEndsFfmpegAndIsReportedOnce)
{
    FakeFfmpeg ffmpeg("ready_and_runs.sh");
    HLSTranscoder transcoder;
    auto disk = std::make_shared<FakeDisk>();
    transcoder.set_free_space_policy(pretend(disk));
    transcoder.start(QStringLiteral("/movies/film.mkv"));
    const pid_t converter = ffmpeg.wait_for_pid(5s);
    ASSERT_GT(converter, 0);
    const QString folder = transcoder.output_directory();
    disk->low = true;

    std::optional<QString> message;
    // Waits at most 200 x 50 ms = 10 s. Taking the message also clears it, so the loop has to end
    // with the first one.
    for (int i = 0; i < 200 && !message; ++i) {
        std::this_thread::sleep_for(50ms);
        message = transcoder.take_interruption();
    }
    ASSERT_TRUE(message) << "the conversion was never stopped";
    EXPECT_TRUE(message->contains(folder)) << message->toStdString();
    EXPECT_TRUE(message->contains(QStringLiteral("TMPDIR"))) << message->toStdString();
    EXPECT_TRUE(testing::wait_until_gone(converter, 5s));
    EXPECT_FALSE(transcoder.take_interruption()) << "told twice";

    // What was converted stays servable until the stop.
    EXPECT_TRUE(QDir(folder).exists(QStringLiteral("segment-000000.ts")));
    transcoder.stop();
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(FreeSpace, EnoughRoomLeavesTheConversionAlone)
{
    FakeFfmpeg ffmpeg("ready_and_runs.sh");
    HLSTranscoder transcoder;
    auto disk = std::make_shared<FakeDisk>();
    transcoder.set_free_space_policy(pretend(disk));
    transcoder.start(QStringLiteral("/movies/film.mkv"));
    const pid_t converter = ffmpeg.wait_for_pid(5s);
    ASSERT_GT(converter, 0);
    // Several looks at the free space, none of them acted on.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Counting the looks, rather than sleeping for a fixed time, proves that the checks took
    // place; at 50 ms apart six need about 0.3 s, and the 30 s are for a busy machine.
    while (disk->looks.load() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(disk->looks.load(), 6) << "the free space was not looked at again";
    EXPECT_FALSE(testing::process_gone(converter));
    EXPECT_FALSE(transcoder.take_interruption());
    transcoder.stop();
    // Asked once, without waiting: stop() has to return with ffmpeg already gone.
    EXPECT_TRUE(testing::process_gone(converter));
}

TEST_F(FreeSpace, ARestartShortOfRoomWaitsForTheOldConversionToGiveItBack)
{
    // Deaf to SIGTERM: its folder stays until the SIGKILL 3 s later.
    FakeFfmpeg ffmpeg("ignores_sigterm.sh");
    HLSTranscoder transcoder;
    // Short of room exactly while the first conversion's folder exists.
    struct Held {
        // Guards the folder name, which the test writes while the callback may be reading it.
        std::mutex mutex;
        QString folder;
    };
    auto held = std::make_shared<Held>();
    FreeSpacePolicy policy;
    policy.interval = 50ms;
    policy.free_bytes = [held](const QString&) -> std::optional<std::uint64_t> {
        std::lock_guard lock(held->mutex);
        // The name is still empty during the first start, which therefore sees 4096 MiB. From then
        // on the disk looks short until that folder is removed.
        return !held->folder.isEmpty() && QFileInfo(held->folder).isDir() ? 100 * mib : 4096 * mib;
    };
    transcoder.set_free_space_policy(policy);
    transcoder.start(QStringLiteral("/movies/film.mkv"));
    {
        std::lock_guard lock(held->mutex);
        held->folder = transcoder.output_directory();
    }

    // Must wait until the old folder is gone and then look again, instead of refusing on the first
    // 100 MiB.
    EXPECT_NO_THROW(transcoder.start(QStringLiteral("/movies/film.mkv"), Seconds(30)));
    EXPECT_EQ(hls_folders(_temp.path()).size(), 1);
    EXPECT_FALSE(transcoder.take_interruption());
    transcoder.stop();
    EXPECT_TRUE(hls_folders(_temp.path()).isEmpty());
}

// With the file system's own figures: a 32 MiB tmpfs, mounted in a mount
// namespace of the helper's own so nothing outside sees it.
TEST_F(FreeSpace, ASmallTmpfsRefusesTheDefaultMarginAndStopsAConversionThatFillsIt)
{
    FakeFfmpeg ffmpeg("fills_the_disk.sh");
    const QString mount_point = QDir(_temp.path()).filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mount_point));
    // execv hands the environment on, so the helper inherits this TMPDIR.
    qputenv("TMPDIR", mount_point.toUtf8());
    // Both strings are made before the fork, because allocating memory in the child could hang on
    // a lock.
    const std::string target = mount_point.toStdString();
    const std::string helper = TRANSCODER_SPACE_HELPER;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls between fork and exec: other threads may hold locks.
        ::dup2(report[1], STDERR_FILENO);
        // The mounts are made private first; otherwise the tmpfs could spread back to the
        // namespace outside.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=32m") != 0)
            ::_exit(77);
        char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
        ::execv(helper.c_str(), argv);
        ::_exit(127);
    }
    ::close(report[1]);
    std::string said;
    char chunk[256];
    ssize_t n;
    // Reads to the end before waitpid, so a helper with much to say cannot block on a full pipe.
    // The end comes only because the parent has closed its own write end.
    while ((n = ::read(report[0], chunk, sizeof chunk)) > 0)
        said.append(chunk, std::size_t(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 77 is what the child exits with when unshare or a mount fails, before the helper has run.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    for (const pid_t converter : ffmpeg.reported_pids())
        EXPECT_TRUE(testing::process_gone(converter));
}

}  // namespace
}  // namespace reelhome
