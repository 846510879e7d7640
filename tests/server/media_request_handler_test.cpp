/*
 * Feeds raw request text straight to respond_to_request and checks the status, the headers and the
 * file span of the response. The fixtures write files into a temporary folder through ServedFiles
 * and register them in a ServedContent, which ask() then passes along with the request. Files made
 * with write() hold a pattern that depends on the position, so comparing the bytes of a span
 * checks its offset as well as its length. The cases go through the media, subtitle and HLS
 * routes, then error pages and OPTIONS.
 */
#include "served_files.h"
#include "server/media_request_handler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace reelhome {
namespace {

using test::ServedFiles;

// `extra_headers` is pasted in before the closing blank line, so it must consist of whole lines
// that each end in CRLF. Without that ending, the final CRLF would merely end the header line and
// the head would have no blank line.
HttpResponse ask(const ServedContent& content, const std::string& method, const std::string& target,
                 const std::string& extra_headers = "")
{
    return respond_to_request(method + " " + target + " HTTP/1.1\r\nHost: tv\r\n" + extra_headers + "\r\n", content);
}

std::string span_bytes(const HttpResponse& response)
{
    // A response without a file span reads as an empty string, so a missing body fails a byte
    // comparison instead of dereferencing nothing.
    if (!response.file)
        return {};
    std::string bytes(response.file->length, '\0');
    // pread takes the offset from the span and leaves the position of the descriptor alone, so the
    // same response can be read again.
    const ssize_t got =
        ::pread(response.file->file.get(), bytes.data(), bytes.size(), static_cast<off_t>(response.file->offset));
    // A short read shrinks the string and a failed one empties it. Otherwise the zero bytes it was
    // filled with would stay in the result.
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

std::string header_or_none(const HttpResponse& response, const std::string& name)
{
    const std::string* value = response.header(name);
    return value ? *value : "none";
}

// Keeps order and repeats, so comparing with a full list catches a header that is moved, added or
// sent twice.
std::vector<std::string> header_names(const HttpResponse& response)
{
    std::vector<std::string> names;
    for (const auto& entry : response.headers)
        names.push_back(entry.first);
    return names;
}

class MediaRoute : public testing::Test {
protected:
    // The table below rests on this size: the last byte is 999, and a range that starts at 1000
    // has nothing to send.
    MediaRoute() { content.set_media_file(files.write("movie.mp4", 1000)); }
    ServedFiles files;
    ServedContent content;
};

// Expected outcome of one Range value. `first` is the offset where the span must begin and is not
// read in rows that expect 416.
struct RangeRow {
    std::string range;  // empty: no Range header
    int status;
    std::string length;
    std::string content_range;
    std::uint64_t first = 0;
};

TEST_F(MediaRoute, AnswersEachRangeOfTheTable)
{
    // An end past the file is cut to its last byte: 900-1200 becomes 900-999, which is 100 bytes.
    // A suffix longer than the file means the whole file, so -1200 starts at 0. Reversed bounds, a
    // suffix of zero, two ranges at once and another spelling of the unit all give 416. Spaces
    // around the whole value are tolerated, a space after the equals sign is not.
    const std::vector<RangeRow> table = {
        {"", 200, "1000", "none"},
        {"bytes=0-", 206, "1000", "bytes 0-999/1000", 0},
        {"bytes=100-199", 206, "100", "bytes 100-199/1000", 100},
        {"bytes=900-1200", 206, "100", "bytes 900-999/1000", 900},
        {"bytes=999-999", 206, "1", "bytes 999-999/1000", 999},
        {"bytes=-100", 206, "100", "bytes 900-999/1000", 900},
        {"bytes=-1200", 206, "1000", "bytes 0-999/1000", 0},
        {"bytes=1000-", 416, "none", "bytes */1000"},
        {"bytes=500-400", 416, "none", "bytes */1000"},
        {"bytes=-0", 416, "none", "bytes */1000"},
        {"bytes=-", 416, "none", "bytes */1000"},
        {"bytes=0-1,5-6", 416, "none", "bytes */1000"},
        {"Bytes=0-1", 416, "none", "bytes */1000"},
        {"items=0-1", 416, "none", "bytes */1000"},
        {"bytes= 0-1", 416, "none", "bytes */1000"},
        {"   bytes=0-99   ", 206, "100", "bytes 0-99/1000", 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("Range: " + row.range);
        // No space follows the colon, so the row alone decides the padding around the value. The
        // empty row sends no header at all, which is a different case from a header without a
        // value.
        const std::string header = row.range.empty() ? "" : "Range:" + row.range + "\r\n";
        const HttpResponse response = ask(content, "GET", "/media", header);
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(header_or_none(response, "Content-Length"), row.length);
        EXPECT_EQ(header_or_none(response, "Content-Range"), row.content_range);
        EXPECT_EQ(header_or_none(response, "Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(header_or_none(response, "Cache-Control"), "no-store, max-age=0");
        // The exact list shows that a 416 carries neither Content-Type nor Content-Length, besides
        // having no file and no page.
        if (row.status == 416) {
            EXPECT_EQ(header_names(response),
                      (std::vector<std::string>{"Access-Control-Allow-Origin", "Cache-Control", "Content-Range"}));
            EXPECT_FALSE(response.file);
            EXPECT_TRUE(response.body.empty());
        } else {
            EXPECT_EQ(header_or_none(response, "Accept-Ranges"), "bytes");
            // The expected length also sets how much of the pattern is compared: the row for
            // 900-1200 must yield pattern_bytes(900, 100).
            EXPECT_EQ(span_bytes(response), test::pattern_bytes(row.first, std::stoull(row.length)));
        }
    }
}

TEST_F(MediaRoute, PutsHeadersInTheirOrderAndHeadSendsNoBody)
{
    const HttpResponse get = ask(content, "GET", "/media", "Range: bytes=10-19\r\n");
    const HttpResponse head = ask(content, "HEAD", "/media", "Range: bytes=10-19\r\n");
    const std::vector<std::string> order = {"Access-Control-Allow-Origin",
                                            "Cache-Control",
                                            "Content-Type",
                                            "Content-Length",
                                            "Accept-Ranges",
                                            "Content-Range"};
    EXPECT_EQ(header_names(get), order);
    // Equality covers Content-Length too, so HEAD announces the 10 bytes that GET would send
    // although its response holds no file.
    EXPECT_EQ(head.headers, get.headers);
    EXPECT_EQ(head.status, 206);
    EXPECT_FALSE(head.file);
    EXPECT_EQ(header_or_none(get, "Content-Type"), "video/mp4");
}

TEST_F(MediaRoute, MatchesOnlyTheExactDecodedPath)
{
    // Matching happens after the target is reduced to its path: the query is dropped, %6D becomes
    // "m", and an absolute URL loses its scheme and host.
    EXPECT_EQ(ask(content, "GET", "/media?x=1").status, 200);
    EXPECT_EQ(ask(content, "GET", "/%6Dedia").status, 200);
    EXPECT_EQ(ask(content, "GET", "http://tv:1234/media").status, 200);
    for (const char* target : {"/media/", "/media/x", "/Media", "/nothing", "/"})
        EXPECT_EQ(ask(content, "GET", target).status, 404) << target;

    // With no media file set, the correct path is answered like an unknown one.
    ServedContent nothing_set;
    EXPECT_EQ(ask(nothing_set, "GET", "/media").status, 404);
}

TEST_F(MediaRoute, MissingFileIs404AndUnknownNameIsOctetStream)
{
    // The name is registered without a file being written, so it is the request that finds it
    // missing.
    content.set_media_file(files.path("gone.mp4"));
    EXPECT_EQ(ask(content, "GET", "/media").status, 404);

    // Setting a media file again replaces the earlier one, which is why the same target now finds
    // a file.
    content.set_media_file(files.write("movie.unknownext", 10));
    EXPECT_EQ(header_or_none(ask(content, "GET", "/media"), "Content-Type"), "application/octet-stream");
}

TEST_F(MediaRoute, EmptyFileIsWholeWithoutBodyButHasNoFirstByteToRange)
{
    content.set_media_file(files.write("empty.mp4", 0));
    const HttpResponse whole = ask(content, "GET", "/media");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(header_or_none(whole, "Content-Length"), "0");
    EXPECT_FALSE(whole.file);
    // An empty file has no byte 0 and no last bytes, so both an open range and a suffix are
    // refused. With 1000 bytes, an oversized suffix was cut to the whole file instead.
    for (const char* range : {"bytes=0-", "bytes=-5"}) {
        const HttpResponse refused = ask(content, "GET", "/media", std::string("Range: ") + range + "\r\n");
        EXPECT_EQ(refused.status, 416) << range;
        EXPECT_EQ(header_or_none(refused, "Content-Range"), "bytes */0") << range;
    }
}

TEST(SubtitleRoute, ServesRegisteredTokensWholeAsWebVttIgnoringRanges)
{
    ServedFiles files;
    ServedContent content;
    content.add_subtitle_file("abc123", files.write_text("abc123.vtt", "WEBVTT\n\n"));

    // The text is 8 bytes long. If bytes=2-3 were honoured, the answer would be a 206 with a
    // length of 2, so status 200 and length 8 show that the header was ignored.
    for (const char* range : {"", "Range: bytes=2-3\r\n", "Range: nonsense\r\n"}) {
        const HttpResponse response = ask(content, "GET", "/subtitles/abc123", range);
        EXPECT_EQ(response.status, 200) << range;
        EXPECT_EQ(header_or_none(response, "Content-Type"), "text/vtt; charset=utf-8");
        EXPECT_EQ(header_or_none(response, "Content-Length"), "8");
        EXPECT_EQ(header_or_none(response, "Accept-Ranges"), "none");
        EXPECT_EQ(header_or_none(response, "Content-Range"), "none");
        EXPECT_EQ(span_bytes(response), "WEBVTT\n\n");
    }
    // Tokens are compared with their case, and neither an empty token nor a further path segment
    // is accepted.
    for (const char* target : {"/subtitles/ABC123", "/subtitles/", "/subtitles/abc123/x", "/subtitles"})
        EXPECT_EQ(ask(content, "GET", target).status, 404) << target;
}

class HlsRoute : public testing::Test {
protected:
    HlsRoute()
    {
        directory = files.make_dir("hls");
        files.write_text("hls/index.m3u8", "#EXTM3U\n");
        files.write("hls/segment-000003.ts", 300);
        files.write("hls/UPPER.TS", 5);
        files.write("hls/init.mp4", 40);
        files.write("hls/segment-000004.m4s", 60);
        files.make_dir("hls/sub");
        files.write("hls/sub/deep.ts", 7);
        files.write("outside.ts", 10);
        // Both links lie inside the directory, but escape.ts leads out of it and alias.ts leads to
        // a file within. Their different answers, 403 and 200, show that the link's destination
        // decides, not the place of the link.
        QFile::link(files.path("outside.ts"), files.path("hls/escape.ts"));
        QFile::link(files.path("hls/segment-000003.ts"), files.path("hls/alias.ts"));
        content.set_hls_directory(directory);
    }
    ServedFiles files;
    ServedContent content;
    QString directory;
};

TEST_F(HlsRoute, ServesFilesWithPlaylistAndSegmentTypesAndRanges)
{
    const HttpResponse playlist = ask(content, "GET", "/hls/index.m3u8");
    EXPECT_EQ(playlist.status, 200);
    EXPECT_EQ(header_or_none(playlist, "Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(header_or_none(playlist, "Accept-Ranges"), "bytes");
    EXPECT_EQ(span_bytes(playlist), "#EXTM3U\n");

    // An open range from byte 100 of a 300-byte file leaves 200 bytes, which is the count given to
    // pattern_bytes below.
    const HttpResponse segment = ask(content, "GET", "/hls/segment-000003.ts", "Range: bytes=100-\r\n");
    EXPECT_EQ(segment.status, 206);
    EXPECT_EQ(header_or_none(segment, "Content-Type"), "video/mp2t");
    EXPECT_EQ(span_bytes(segment), test::pattern_bytes(100, 200));

    // Fragmented MP4, as HEVC is sent: the header and the segments.
    for (const char* name : {"/hls/init.mp4", "/hls/segment-000004.m4s"}) {
        const HttpResponse part = ask(content, "GET", name, "Range: bytes=10-19\r\n");
        EXPECT_EQ(part.status, 206) << name;
        EXPECT_EQ(header_or_none(part, "Content-Type"), "video/mp4") << name;
        EXPECT_EQ(header_or_none(part, "Access-Control-Allow-Origin"), "*") << name;
        EXPECT_EQ(span_bytes(part), test::pattern_bytes(10, 10)) << name;
    }

    // The suffix rule is case-sensitive; the lookup answers for other spellings.
    EXPECT_NE(header_or_none(ask(content, "GET", "/hls/UPPER.TS"), "Content-Type"), "video/mp2t");
    EXPECT_EQ(ask(content, "GET", "/hls/sub/deep.ts").status, 200);
    // A ".." is accepted as long as the path it leads to is still inside the directory.
    EXPECT_EQ(ask(content, "GET", "/hls/sub/../index.m3u8").status, 200);
    EXPECT_EQ(ask(content, "GET", "/hls/alias.ts").status, 200);
}

TEST_F(HlsRoute, RefusesPathsOutsideTheDirectoryAndFindsNothingElse)
{
    // A path that leads outside gets 403, even when escaped dots hide it or when what follows
    // "/hls/" is itself an absolute path. The directory, a folder within it and a missing name get
    // 404, as they stay inside but name no file.
    const std::vector<std::pair<std::string, int>> cases = {
        {"/hls/../outside.ts", 403},
        {"/hls/%2e%2e/outside.ts", 403},
        {"/hls/..", 403},
        {"/hls/../hls/../x", 403},
        {"/hls//etc/hosts", 403},
        {"/hls/" + QDir(directory).absoluteFilePath("../outside.ts").toStdString(), 403},
        {"/hls/escape.ts", 403},
        {"/hls/", 404},
        {"/hls/.", 404},
        {"/hls/sub", 404},
        {"/hls/missing.ts", 404},
        {"/hls", 404},
    };
    for (const auto& [target, status] : cases) {
        const HttpResponse response = ask(content, "GET", target);
        EXPECT_EQ(response.status, status) << target;
        // Error pages carry no cross-origin header, unlike the 416 answers of the media route,
        // which do.
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), nullptr) << target;
        EXPECT_EQ(header_or_none(response, "Connection"), "close") << target;
        EXPECT_EQ(header_or_none(response, "Content-Type"), "text/html;charset=utf-8") << target;
        // The length is compared with the body itself, so the wording of the page can change
        // without touching this test.
        EXPECT_EQ(header_or_none(response, "Content-Length"), std::to_string(response.body.size())) << target;
    }

    ServedContent no_directory;
    EXPECT_EQ(ask(no_directory, "GET", "/hls/index.m3u8").status, 404);
}

// The escape %00 decodes to a NUL character. A file call that takes a C string would stop there
// and open index.m3u8, so the request must end in an exception and not in that playlist.
TEST_F(HlsRoute, PathWithNulFailsTheRequestInsteadOfNamingAnotherFile)
{
    EXPECT_THROW(ask(content, "GET", "/hls/index.m3u8%00.txt"), std::runtime_error);
}

TEST(ErrorResponses, HeadGetsTheHeadersOfThePageButNoPage)
{
    ServedContent content;
    const HttpResponse get = ask(content, "GET", "/nothing");
    const HttpResponse head = ask(content, "HEAD", "/nothing");
    EXPECT_EQ(head.status, 404);
    // Equal headers include the Content-Length of the page, although HEAD leaves the page out.
    EXPECT_EQ(head.headers, get.headers);
    EXPECT_TRUE(head.body.empty());
    EXPECT_NE(get.body.find("404"), std::string::npos);
}

TEST(OptionsRequest, AnswersEveryPathWithThePreflightHeaders)
{
    ServedContent content;
    // Nothing is registered in `content`, so "/media" would be a 404 for GET. The 204 shows that
    // OPTIONS is answered without looking up the target, which also lets "*" through.
    for (const char* target : {"/nothing", "/media", "*"}) {
        const HttpResponse response = ask(content, "OPTIONS", target);
        EXPECT_EQ(response.status, 204);
        EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                        {"Access-Control-Allow-Origin", "*"},
                                        {"Cache-Control", "no-store, max-age=0"},
                                        {"Access-Control-Allow-Headers", "Range, Content-Type"},
                                        {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"}}));
        EXPECT_TRUE(response.body.empty());
    }
}

}  // namespace
}  // namespace reelhome
