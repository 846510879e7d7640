/*
 * Checks when hls_stream_ready calls a stream folder ready to play. Each table row is written to
 * disk as real files of the given sizes, and the answer is compared with the one the row expects;
 * a folder that does not exist is asked about last.
 */
#include "transcoder/stream_readiness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace reelhome {
namespace {

TEST(StreamReadiness, WaitsForThePlaylistAFirstSegmentAndForFragmentedMp4ItsHeader)
{
    using Files = std::map<QString, int>;  // name and size
    const Files playlist_and_ts{{"index.m3u8", 8}, {"segment-000000.ts", 188}};
    // The bytes are filler and no valid media, so the rows can only tell names and empty from
    // non-empty files apart.
    const Files fmp4{{"index.m3u8", 8}, {"init.mp4", 700}, {"segment-000000.m4s", 900}};
    // A row expecting false differs from a ready set in one respect, so a failure points at one
    // condition.
    const struct {
        const char* description;
        SegmentFormat format;
        Files files;
        bool ready;
    } cases[] = {
        {"MPEG-TS with its segment", SegmentFormat::mpeg_ts, playlist_and_ts, true},
        {"an empty segment", SegmentFormat::mpeg_ts, {{"index.m3u8", 8}, {"segment-000000.ts", 0}}, false},
        {"a segment still being written",
         SegmentFormat::mpeg_ts,
         {{"index.m3u8", 8}, {"segment-000000.ts.tmp", 188}},
         false},
        {"no playlist", SegmentFormat::mpeg_ts, {{"segment-000000.ts", 188}}, false},
        {"fMP4 with header and segment", SegmentFormat::fmp4, fmp4, true},
        {"fMP4 without its header", SegmentFormat::fmp4, {{"index.m3u8", 8}, {"segment-000000.m4s", 900}}, false},
        {"fMP4 with an empty header",
         SegmentFormat::fmp4,
         {{"index.m3u8", 8}, {"init.mp4", 0}, {"segment-000000.m4s", 900}},
         false},
        {"fMP4 with only the header", SegmentFormat::fmp4, {{"index.m3u8", 8}, {"init.mp4", 700}}, false},
        {"MPEG-TS segments where fMP4 is awaited",
         SegmentFormat::fmp4,
         {{"index.m3u8", 8}, {"init.mp4", 700}, {"segment-000000.ts", 188}},
         false},
        {"fMP4 segments where MPEG-TS is awaited", SegmentFormat::mpeg_ts, fmp4, false},
    };
    for (const auto& c : cases) {
        // A new folder per row, so one row's files cannot satisfy the next.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const auto& [name, size] : c.files) {
            QFile file(QDir(folder.path()).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Size 0 writes nothing, but opening has already created the file. The destructor
            // closes it before the folder is examined.
            file.write(QByteArray(size, 'x'));
        }
        EXPECT_EQ(hls_stream_ready(QFile::encodeName(folder.path()).toStdString(), c.format), c.ready) << c.description;
    }
    EXPECT_FALSE(hls_stream_ready("/nonexistent/reelhome-hls", SegmentFormat::fmp4));
}

}  // namespace
}  // namespace reelhome
