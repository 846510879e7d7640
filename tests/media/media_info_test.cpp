/*
 * Pins down three decisions about a movie: whether it can be played directly, which content type
 * it has and what its file suffix is. Each test runs a table of cases over plain values, and the
 * paths are only names, since no test creates the files.
 */
#include "media/media_info.h"

#include "media_info_values.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

// FFmpeg reports this same list for .mov and .mp4 files, so the container can't tell them apart;
// the suffix has to, and m.mov is refused below.
const QString mp4_names = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
const QString matroska_names = QStringLiteral("matroska,webm");

struct DirectPlayCase {
    const char* path;
    QString container;
    std::optional<QString> video;
    std::optional<QString> audio;
    bool expected;
};

TEST(DirectPlay, RuleOverMediaInfoValues)
{
    // Two combinations pass. An .mp4 or .m4v name with an MP4-family container needs h264 with
    // aac, mp3, ac3, eac3 or no audio. A container list with webm in it needs vp8 or vp9 with
    // opus, vorbis or no audio, whatever the suffix. Case is ignored but spaces are not trimmed: "
    // mp4" and "matroska, webm" both fail. Missing video always fails.
    const DirectPlayCase cases[] = {
        {"m.mp4", mp4_names, "h264", "aac", true},
        {"/x/M.MP4", mp4_names, "h264", "aac", true},
        {"m.m4v", mp4_names, "h264", std::nullopt, true},
        {"m.mp4", mp4_names, "h264", "mp3", true},
        {"m.mp4", mp4_names, "h264", "eac3", true},
        {"m.mp4", mp4_names, "h264", "ac3", true},
        {"m.mp4", mp4_names, "H264", "AAC", true},
        {"m.mp4", "MP4", "h264", "aac", true},
        {"m.mp4", "3gp", "h264", "aac", true},
        {"m.mov", mp4_names, "h264", "aac", false},
        {"m.mp4", mp4_names, "h264", "opus", false},
        {"m.mp4", mp4_names, "hevc", "aac", false},
        {"m.mp4", mp4_names, std::nullopt, "aac", false},
        {"m.mp4", matroska_names, "h264", "aac", false},
        {"m.mkv", matroska_names, "h264", "aac", false},
        {"m.mp4", " mp4", "h264", "aac", false},
        {"m.mp4", "", "h264", "aac", false},
        {"mp4", mp4_names, "h264", "aac", false},
        {"m.mkv", matroska_names, "vp9", "opus", true},
        {"m.mp4", matroska_names, "vp9", "opus", true},
        {"m.webm", "webm", "vp8", "vorbis", true},
        {"m.webm", "webm", "VP9", std::nullopt, true},
        {"m.webm", "webm", "vp9", "aac", false},
        {"m.webm", "webm", "av1", "opus", false},
        {"m.webm", "webm", std::nullopt, "opus", false},
        {"m.webm", "matroska, webm", "vp9", "opus", false},
    };
    for (const DirectPlayCase& c : cases) {
        // The numbers are the same in each row, so only path, container and codecs decide.
        const MediaInfo info = media_info(QString::fromUtf8(c.path), 1.0, c.container, c.video, c.audio, 640, 480);
        EXPECT_EQ(info.direct_play_supported(), c.expected)
            << c.path << " " << c.container.toStdString() << " " << c.video.value_or("-").toStdString() << " "
            << c.audio.value_or("-").toStdString();
    }
}

TEST(ContentType, FixedSuffixesThenLookupByName)
{
    struct Case {
        const char* path;
        const char* type;
    };
    for (Case c :
         {Case{"/m/a.mov", "video/mp4"}, Case{"a.M4V", "video/mp4"}, Case{"a.mp4", "video/mp4"},
          Case{"a.WebM", "video/webm"}, Case{"/m/a.mkv", "video/x-matroska"}, Case{"README.MKV", "video/x-matroska"},
          Case{"a.qqzz", "application/octet-stream"}, Case{"/m.mp4/noext", "application/octet-stream"}}) {
        // Container and codecs are left empty, so the type comes from the path alone. A dot in a
        // folder name must not count: /m.mp4/noext gets the general type.
        MediaInfo info = media_info(QString::fromUtf8(c.path), std::nullopt, "", std::nullopt, std::nullopt);
        EXPECT_EQ(info.content_type().toStdString(), c.type) << c.path;
    }
}

TEST(FileSuffix, LastDotPartOfTheName)
{
    struct Case {
        const char* path;
        const char* suffix;
    };
    // A dot that starts the name makes no suffix, so .hidden has none, but ..x gives .x from its
    // second dot. A closing dot gives none either.
    for (Case c : {Case{"movie.mp4", ".mp4"}, Case{"/a.b/c.tar.gz", ".gz"}, Case{"/a.b/c", ""}, Case{".hidden", ""},
                   Case{"name.", ""}, Case{"..x", ".x"}, Case{"", ""}, Case{"dir/", ""}}) {
        EXPECT_EQ(file_suffix(QString::fromUtf8(c.path)).toStdString(), c.suffix) << c.path;
    }
}

}  // namespace
}  // namespace reelhome
