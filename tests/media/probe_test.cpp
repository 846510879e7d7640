/*
 * Checks how a movie's details are obtained, from reading ffprobe's JSON up to running the
 * program. The first tests feed documents straight to the reader and fix which faults raise which
 * exception. The next ones put a shell script named ffprobe on an otherwise empty search path to
 * control its output, exit status and speed. The last makes short movies with the installed FFmpeg
 * and probes them for real. Running through all of it is one split: a failed run or unreadable
 * output gives the guess by suffix, while valid JSON of the wrong shape throws.
 */
#include "base/child_process.h"
#include "media/locate_binary.h"
#include "media/probe.h"

#include "media_info_values.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// The document reader

TEST(FfprobeJson, ReadsTheFirstStreamOfEachKindAndEverySoundTrack)
{
    // Two video and two audio streams show that the first of each kind gives the codec, size and
    // profile, even though the second audio track is the default one. Each audio track is also
    // listed, and the subtitle stream leaves no trace.
    const QByteArray json = R"({
      "streams": [
        {"index": 0, "codec_type": "audio", "codec_name": "opus", "channels": 2,
         "tags": {"language": " fre "}, "disposition": {"default": 0}},
        {"index": 1, "codec_type": "video", "codec_name": "mjpeg", "width": 300, "height": 300,
         "profile": "Baseline", "level": -99, "pix_fmt": "yuvj420p", "avg_frame_rate": "24000/1001"},
        {"index": 2, "codec_type": "video", "codec_name": "h264", "width": 1920, "height": 1080, "profile": "High"},
        {"index": 3, "codec_type": "audio", "codec_name": "aac", "profile": "LC", "channels": 6,
         "tags": {}, "disposition": {"default": 1}},
        {"index": 4, "codec_type": "subtitle", "codec_name": "mov_text"}
      ],
      "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "5.000000", "start_time": "1.400000"}
    })";
    MediaInfo expected = media_info("/m/a.mp4", 5.0, "mov,mp4,m4a,3gp,3g2,mj2", "mjpeg", "opus", 300, 300);
    expected.video_profile = "Baseline";
    expected.video_level = -99;
    expected.pixel_format = "yuvj420p";
    // The rate arrives as the text "24000/1001" and is divided out, about 23.976. The same
    // division here gives the same double, which the exact comparison needs.
    expected.frame_rate = 24000.0 / 1001.0;
    // The first member is ffprobe's index among all streams, hence 0 and 3, not 0 and 1. The
    // language " fre " is trimmed, and a missing one becomes an empty string.
    expected.audio_streams = {AudioStream{0, "opus", "", 2, "fre", false}, AudioStream{3, "aac", "LC", 6, "", true}};
    expected.start_time = Seconds(1.4);
    EXPECT_EQ(media_info_from_ffprobe_json("/m/a.mp4", json), expected);
}

TEST(FfprobeJson, MissingAndOddMembers)
{
    struct Case {
        const char* description;
        const char* path;
        QByteArray json;
        MediaInfo expected;
    };
    // Without a usable format_name the container is the path's suffix as written: "A.MKV" gives
    // "MKV", and "/m.d/film" gives nothing because the dot belongs to the folder. A duration of
    // "0.000000" is a known zero, while "N/A" and "inf" leave it unknown.
    const Case cases[] = {
        {"empty object: no codecs, container from the suffix in its letter case", "/m/A.MKV", "{}",
         media_info("/m/A.MKV", std::nullopt, "MKV", std::nullopt, std::nullopt)},
        {"no suffix, no format name", "/m.d/film", R"({"streams": []})",
         media_info("/m.d/film", std::nullopt, "", std::nullopt, std::nullopt)},
        {"duration N/A", "a.mp4", R"({"format": {"format_name": "mp4", "duration": "N/A"}})",
         media_info("a.mp4", std::nullopt, "mp4", std::nullopt, std::nullopt)},
        {"duration zero, null members", "a.mp4",
         R"({"format": {"format_name": null, "duration": "0.000000"},
             "streams": [{"codec_type": "video", "codec_name": null, "width": null}]})",
         media_info("a.mp4", 0.0, "mp4", std::nullopt, std::nullopt)},
        {"duration as a JSON number", "a.webm", R"({"format": {"format_name": "matroska,webm", "duration": 12.5}})",
         media_info("a.webm", 12.5, "matroska,webm", std::nullopt, std::nullopt)},
        {"duration of other types or not finite", "a.webm", R"({"format": {"format_name": "webm", "duration": "inf"}})",
         media_info("a.webm", std::nullopt, "webm", std::nullopt, std::nullopt)},
        {"stream without codec name", "a.mp4",
         R"({"streams": [{"codec_type": "video", "width": 64, "height": 48}, {"codec_type": "audio"}]})",
         [] {
             MediaInfo info = media_info("a.mp4", std::nullopt, "mp4", std::nullopt, std::nullopt, 64, 48);
             // A sound track without a codec name is still listed, with index 0 and an empty
             // codec, although audio_codec stays unset.
             info.audio_streams = {AudioStream{0, "", "", std::nullopt, "", false}};
             return info;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(media_info_from_ffprobe_json(c.path, c.json), c.expected) << c.description;
    }
}

TEST(FfprobeJson, WrongShapesThrowRuntimeErrorAndInvalidJsonInvalidArgument)
{
    // All of these parse as JSON. One bad entry is enough: a sound video stream followed by "[]"
    // still throws, and so does a width of 1.5.
    for (const char* json :
         {"[]", "5", "\"text\"", "null", R"({"streams": {}})", R"({"streams": null})", R"({"streams": [1]})",
          R"({"streams": [{"codec_type": "video"}, []]})", R"({"format": []})", R"({"format": "mp4"})",
          R"({"streams": [{"codec_type": "video", "width": 1.5}]})",
          R"({"streams": [{"codec_type": "audio", "codec_name": 7}]})"}) {
        EXPECT_THROW(media_info_from_ffprobe_json("a.mp4", json), std::runtime_error) << json;
    }
    // std::invalid_argument is not derived from std::runtime_error, so callers can tell text that
    // is no JSON from a document of the wrong shape. Empty text, a second document and a trailing
    // comma all belong to the first kind.
    for (const char* json : {"", " ", "{", "{} {}", "1, 2", "{\"a\": 1,}", "nope"}) {
        EXPECT_THROW(media_info_from_ffprobe_json("a.mp4", json), std::invalid_argument) << json;
    }
}

TEST(FallbackProbe, GuessBySuffix)
{
    struct Case {
        const char* path;
        const char* container;
        std::optional<QString> video;
        std::optional<QString> audio;
        bool direct;
    };
    // "a.M4V" and "a.MOV" get the same container and codecs, yet only the first plays directly.
    // The path is all that differs between them, so the decision has to look at its suffix.
    for (const Case& c : {Case{"a.mp4", "mp4", "h264", "aac", true}, Case{"a.M4V", "mp4", "h264", "aac", true},
                          Case{"a.MOV", "mp4", "h264", "aac", false}, Case{"a.WEBM", "webm", "vp9", "opus", true},
                          Case{"a.MKV", "mkv", std::nullopt, std::nullopt, false},
                          Case{"noext", "", std::nullopt, std::nullopt, false}}) {
        const MediaInfo info = fallback_probe(c.path);
        EXPECT_EQ(info, (media_info(c.path, std::nullopt, c.container, c.video, c.audio))) << c.path;
        EXPECT_EQ(info.direct_play_supported(), c.direct) << c.path;
    }
}

// ---------------------------------------------------------------------------
// probe_media with a stand-in ffprobe on the search path

class ScopedPath {
public:
    // Replaces the whole search path, so an ffprobe installed on the machine cannot answer in
    // place of the script.
    explicit ScopedPath(const QString& value)
    {
        if (const char* old = std::getenv("PATH"))
            _previous = old;
        ::setenv("PATH", value.toLocal8Bit().constData(), 1);
    }
    // A variable that was unset is removed again, since an empty PATH is not the same as none.
    ~ScopedPath()
    {
        if (_previous)
            ::setenv("PATH", _previous->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    // Empty when PATH was not set. It holds a copy because setenv may invalidate the pointer that
    // getenv returned.
    std::optional<std::string> _previous;
};

class FakeFfprobe : public testing::Test {
protected:
    // Writes over the script of an earlier case. The file is closed before anyone runs it, as
    // Linux refuses to execute a file open for writing, and the mode is set each time so that a
    // 0644 case does not carry over to the next.
    void install(const QByteArray& script, mode_t mode = 0755)
    {
        QFile file(_dir.filePath("ffprobe"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        ::chmod(QFile::encodeName(file.fileName()).constData(), mode);
    }
    QTemporaryDir _dir;
    // Must stay below _dir, whose path it needs when constructed. Destruction runs the other way,
    // so PATH is restored before the folder disappears.
    ScopedPath _path{_dir.path()};
};

TEST_F(FakeFfprobe, FailuresFallBackToTheGuess)
{
    struct Case {
        const char* description;
        QByteArray script;
        mode_t mode;
    };
    // The case with exit status 1 prints a valid document naming "avi", which must be ignored
    // because of the status. In the last case exec turns the shell itself into the sleeper, so
    // stopping the started process leaves no child behind holding its output open.
    const Case cases[] = {
        {"not executable", "#!/bin/sh\necho '{}'\n", 0644},
        {"cannot be started", "#!/nonexistent/interpreter\n", 0755},
        {"exit status 1", "#!/bin/sh\necho '{\"format\": {\"format_name\": \"avi\"}}'\nexit 1\n", 0755},
        {"invalid JSON", "#!/bin/sh\necho '{\"streams\": ['\n", 0755},
        {"empty output", "#!/bin/sh\necho 'lots of noise' >&2\n", 0755},
        {"past the limit", "#!/bin/sh\nexec /bin/sleep 20\n", 0755},
    };
    // This suffix has a full guess (mp4, h264, aac), so falling back cannot be confused with an
    // answer that is merely empty.
    const QString movie = _dir.filePath("Movie.M4V");
    for (const Case& c : cases) {
        install(c.script, c.mode);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(probe_media(movie, 500ms), fallback_probe(movie)) << c.description;
        // The sleeping script would take 20 seconds; ending in under 10 shows that the 500 ms
        // limit cut it off.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.description;
    }
}

TEST_F(FakeFfprobe, WrongShapesPropagate)
{
    // The script succeeds and prints valid JSON, so these are not failures to guess around: the
    // reader's exception must pass through probe_media.
    for (const char* document : {"[1, 2]", "{\"streams\": 3}", "{\"format\": [1]}"}) {
        install(QByteArray("#!/bin/sh\necho '") + document + "'\n");
        EXPECT_THROW(probe_media(_dir.filePath("a.mp4")), std::runtime_error) << document;
    }
}

TEST_F(FakeFfprobe, RunsWithExactlyTheEightArguments)
{
    const QString log = _dir.filePath("arguments");
    // The script logs its own path ($0) and then each argument on a line of its own, which makes
    // eight lines, before printing a small document. Its redirection empties the log on every run.
    install("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(log) +
            "'\necho '{\"format\": {\"format_name\": \"mov,mp4\", \"duration\": \"2.5\"},"
            " \"streams\": [{\"codec_type\": \"video\", \"codec_name\": \"h264\"}]}'\n");
    // A shell would split this name at the spaces and run the part in $(...). Arriving as one
    // unchanged line shows that no shell stands between.
    const QString movie = _dir.filePath("my movie; $(x).mp4");
    const MediaInfo info = probe_media(movie);
    EXPECT_EQ(info, (media_info(movie, 2.5, "mov,mp4", "h264", std::nullopt)));

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              _dir.filePath("ffprobe") +
                  "\n-v\nerror\n-show_entries\n"
                  "format=format_name,duration,start_time:stream=index,codec_type,codec_name,profile,level,"
                  "pix_fmt,width,height,avg_frame_rate,channels:stream_tags=language:stream_disposition=default\n"
                  "-of\njson\n" +
                  movie + "\n");
    // Closed so that it can be opened again from the start after the next probe has rewritten the
    // log.
    file.close();

    // A relative name that looks like an option reaches ffprobe as a path.
    EXPECT_EQ(probe_media("-i.mp4").path, QStringLiteral("-i.mp4"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("\njson\n./-i.mp4\n"));
}

// ---------------------------------------------------------------------------
// The real ffprobe on movies that ffmpeg makes now

TEST(RealFfprobe, ClassifiesMoviesMadeByFfmpeg)
{
    const std::optional<QString> ffmpeg = locate_binary("ffmpeg");
    if (!ffmpeg || !locate_binary("ffprobe"))
        GTEST_SKIP() << "FFmpeg is not installed";
    QTemporaryDir dir;
    // FFmpeg builds differ in their encoders, so the list is fetched once and each case looks up
    // the one it needs.
    const std::string encoders = run_process({ffmpeg->toStdString(), "-hide_banner", "-encoders"}, 20s).standard_output;

    struct Case {
        const char* name;
        std::vector<std::string> encoding;  // after the inputs
        bool with_audio;
        const char* needed_encoder;
        const char* container;
        std::optional<QString> video;
        std::optional<QString> audio;
        bool direct;
        const char* content_type;
    };
    // The cases keep bare pointers into this string, so it has to outlive them and stay unchanged.
    const std::string mp4_names = "mov,mp4,m4a,3gp,3g2,mj2";
    // The mkv and mov rows use the same encoding as the mp4 that plays directly, so what rules
    // them out is the kind of file. For mov even the container names match those of mp4. The row
    // in capitals shows that letter case does not matter.
    const Case cases[] = {
        {"h264-aac.mp4",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         true,
         "libx264",
         mp4_names.c_str(),
         "h264",
         "aac",
         true,
         "video/mp4"},
        {"H264-AAC.MP4",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         true,
         "libx264",
         mp4_names.c_str(),
         "h264",
         "aac",
         true,
         "video/mp4"},
        {"h264-silent.mp4",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
         false,
         "libx264",
         mp4_names.c_str(),
         "h264",
         std::nullopt,
         true,
         "video/mp4"},
        {"hevc.mp4",
         {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-c:a", "aac"},
         true,
         "libx265",
         mp4_names.c_str(),
         "hevc",
         "aac",
         false,
         "video/mp4"},
        {"vp9-opus.webm",
         {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"},
         true,
         "libvpx-vp9",
         "matroska,webm",
         "vp9",
         "opus",
         true,
         "video/webm"},
        // x264 keeps the source's full colour when not told otherwise: 4:4:4,
        // which no TV decodes.
        {"h264-444.mp4",
         {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"},
         true,
         "libx264",
         mp4_names.c_str(),
         "h264",
         "aac",
         false,
         "video/mp4"},
        {"h264.mkv",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         true,
         "libx264",
         "matroska,webm",
         "h264",
         "aac",
         false,
         "video/x-matroska"},
        {"h264.mov",
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         true,
         "libx264",
         mp4_names.c_str(),
         "h264",
         "aac",
         false,
         "video/mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spaces on both sides match a whole name, so "libx264" is not found inside
        // "libx264rgb".
        if (encoders.find(std::string(" ") + c.needed_encoder + " ") == std::string::npos) {
            std::printf("skipping %s: no %s in this FFmpeg\n", c.name, c.needed_encoder);
            continue;
        }
        const QString movie = dir.filePath(c.name);
        // The picture is generated: 64x64, 10 frames a second, one second long. With -nostdin
        // FFmpeg does not wait for input at a terminal.
        std::vector<std::string> argv{ffmpeg->toStdString(),
                                      "-v",
                                      "error",
                                      "-nostdin",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc=size=64x64:rate=10:duration=1"};
        // FFmpeg applies options to the next file named, so the second input has to come before
        // the encoding options, and those before the output path.
        if (c.with_audio) {
            for (const char* a : {"-f", "lavfi", "-i", "sine=duration=1"})
                argv.push_back(a);
        }
        argv.insert(argv.end(), c.encoding.begin(), c.encoding.end());
        argv.push_back(movie.toStdString());
        const ProcessResult made = run_process(argv, 60s);
        // Without a movie there is nothing to probe, so this ends the test and shows FFmpeg's own
        // message.
        ASSERT_EQ(made.exit_status, 0) << made.standard_error;

        const MediaInfo info = probe_media(movie);
        EXPECT_EQ(info.path, movie);
        EXPECT_EQ(info.container.toStdString(), c.container);
        EXPECT_EQ(info.video_codec, c.video);
        EXPECT_EQ(info.audio_codec, c.audio);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 64);
        ASSERT_TRUE(info.duration.has_value());
        // Sound is coded in whole frames, so the file can run slightly longer than the one second
        // asked for.
        EXPECT_NEAR(info.duration->count(), 1.0, 0.15);
        EXPECT_EQ(info.direct_play_supported(), c.direct);
        EXPECT_EQ(info.content_type().toStdString(), c.content_type);
    }

    // ffprobe rejects a damaged file; the guess by suffix lets it play.
    const QString damaged = dir.filePath("damaged.mp4");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end: 4 bytes and 8 letters make 12. The literal is split since "f" is a hex digit and would
    // otherwise be read as part of the \x18 escape.
    file.write(QByteArray("\0\0\0\x18"
                          "ftypisom",
                          12) +
               QByteArray(4000, '\x5a'));
    file.close();
    const MediaInfo info = probe_media(damaged);
    EXPECT_EQ(info, fallback_probe(damaged));
    EXPECT_TRUE(info.direct_play_supported());
}

}  // namespace
}  // namespace reelhome
