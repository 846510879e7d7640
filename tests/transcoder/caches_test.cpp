#include "transcoder/directory_watch.h"
#include "transcoder/encoder_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(EncoderCache, ListsOncePerProgramPathAndSharesARunningListing)
{
    std::atomic<int> listings{0};
    EncoderCache cache([&](const QString& ffmpeg) {
        ++listings;
        std::this_thread::sleep_for(100ms);  // long enough for the second caller to arrive
        return ffmpeg.contains("mac") ? QStringLiteral("h264_videotoolbox") : QStringLiteral("libx264");
    });

    // Two workers starting at once (a cast and a restart) share one listing.
    auto first = std::async(std::launch::async, [&] { return cache.encoder_for("/usr/bin/ffmpeg"); });
    auto second = std::async(std::launch::async, [&] { return cache.encoder_for("/usr/bin/ffmpeg"); });
    EXPECT_EQ(first.get(), "libx264");
    EXPECT_EQ(second.get(), "libx264");
    EXPECT_EQ(listings.load(), 1);

    EXPECT_EQ(cache.encoder_for("/usr/bin/ffmpeg"), "libx264");  // a restart
    EXPECT_EQ(listings.load(), 1);
    EXPECT_EQ(cache.encoder_for("/opt/mac/ffmpeg"), "h264_videotoolbox");
    EXPECT_EQ(listings.load(), 2);
}

TEST(EncoderCache, AFailedListingIsReportedAndTriedAgain)
{
    int listings = 0;
    EncoderCache cache([&](const QString&) -> QString {
        if (++listings == 1)
            throw std::runtime_error("listing timed out");
        return QStringLiteral("libx264");
    });
    EXPECT_THROW(cache.encoder_for("/usr/bin/ffmpeg"), std::runtime_error);
    EXPECT_EQ(cache.encoder_for("/usr/bin/ffmpeg"), "libx264");
    EXPECT_EQ(listings, 2);
}

TEST(DirectoryWatch, WakesWhenAFileIsRenamedIntoPlace)
{
    QTemporaryDir folder;
    DirectoryWatch watch(QFile::encodeName(folder.path()).toStdString());
#if defined(__linux__)
    ASSERT_TRUE(watch.notifying());
#endif
    if (!watch.notifying())
        GTEST_SKIP() << "no file-system notification here; the fixed tick applies";

    // ffmpeg's way: write under a temporary name, then rename.
    auto writer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        QFile part(folder.filePath("segment-000000.ts.tmp"));
        part.open(QIODevice::WriteOnly);
        part.write("data");
        part.close();
        QFile::rename(part.fileName(), folder.filePath("segment-000000.ts"));
    });
    // The limit stands for "never"; waking at all before it is what counts.
    const auto began = Clock::now();
    watch.wait(60s);
    EXPECT_LT(Clock::now() - began, 30s);
    writer.get();

    // With nothing happening, the wait lasts its limit.
    watch.wait(0ms);  // drain whatever the writer left queued
    const auto idle = Clock::now();
    watch.wait(50ms);
    EXPECT_GE(Clock::now() - idle, 45ms);
}

}  // namespace
}  // namespace reelhome
