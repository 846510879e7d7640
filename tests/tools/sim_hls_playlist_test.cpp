/*
 * Checks which address read_hls_playlist_start() picks out of a playlist's text as the first to
 * fetch, whether that is a segment or another playlist, and that it gives nothing when there is
 * none.
 */
#include "cast-receiver-sim/hls_playlist.h"

#include <gtest/gtest.h>

namespace reelhome::sim {
namespace {

TEST(SimHlsPlaylist, FindsWhereAPlayerWouldStart)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool found;
        bool is_master;
        const char* first_uri;
        // Empty stands for a playlist without an EXT-X-MAP; the result's map_uri must then be
        // empty too.
        const char* map_uri = "";
    };
    // An event playlist with no segment yet is valid but has no start, so it gives the same empty
    // result as text without the #EXTM3U line.
    const Case cases[] = {
        {"media playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nsegment_00000.ts\nsegment_00001.ts\n", true,
         false, "segment_00000.ts"},
        {"CRLF and BOM", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:4.0,\r\n  seg.ts  \r\n", true, false, "seg.ts"},
        {"master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n", true, true,
         "low/index.m3u8"},
        {"fragmented MP4 with its initialisation section",
         "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"800@0\"\n#EXTINF:4.0,\nseg_0.m4s\n", true, false,
         "seg_0.m4s", "init.mp4"},
        {"URI after another attribute", "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"800@0\",URI=\"i.mp4\"\n#EXTINF:4,\ns.m4s\n",
         true, false, "s.m4s", "i.mp4"},
        {"event playlist before its first segment", "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n", false, false, ""},
        {"not a playlist", "<html>404</html>\nsegment.ts\n", false, false, ""},
        {"empty", "", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = read_hls_playlist_start(c.text);
        // Ends the test on a mismatch, so start is set below exactly when the case expects it.
        ASSERT_EQ(start.has_value(), c.found);
        if (!start)
            continue;
        EXPECT_EQ(start->is_master, c.is_master);
        EXPECT_EQ(start->first_uri, QString::fromLatin1(c.first_uri));
        EXPECT_EQ(start->map_uri, QString::fromLatin1(c.map_uri));
    }
}

}  // namespace
}  // namespace reelhome::sim
