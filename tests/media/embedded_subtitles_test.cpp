/*
 * Checks the way from ffprobe's JSON to WebVTT text in two layers. The plain tests feed literal
 * JSON and hand-built streams to the parser, the chooser and the naming function, so they need no
 * FFmpeg. The fixture tests make small movies in a temporary folder, probe them for text streams
 * and hand the indexes found to the extracting functions. An index counts over all streams of the
 * movie, video included, which is why the first subtitle stream has index 1 there.
 */
#include "base/child_process.h"
#include "media/embedded_subtitles.h"
#include "media/locate_binary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

TEST(SubtitleStreamsJson, SortsTextFromPictureStreamsWithTheirTags)
{
    // Indexes 1 to 3 are picture formats and 4 to 7 text. The last entry is subrip but has no
    // index, so nothing could be extracted by it, and it must appear in neither list.
    const QByteArray json = R"({"streams": [
      {"index": 0, "codec_type": "video", "codec_name": "h264"},
      {"index": 1, "codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle", "disposition": {"default": 1}},
      {"index": 2, "codec_type": "subtitle", "codec_name": "dvd_subtitle"},
      {"index": 3, "codec_type": "subtitle", "codec_name": "dvb_subtitle"},
      {"index": 4, "codec_type": "subtitle", "codec_name": "subrip",
       "tags": {"language": "ger", "title": " Forced "}, "disposition": {"default": 0}},
      {"index": 5, "codec_type": "subtitle", "codec_name": "ass", "disposition": {"default": 1}},
      {"index": 6, "codec_type": "subtitle", "codec_name": "mov_text", "tags": {"language": "und"}},
      {"index": 7, "codec_type": "subtitle", "codec_name": "webvtt"},
      {"codec_type": "subtitle", "codec_name": "subrip"}
    ]})";
    // Titles come back trimmed (" Forced " gives "Forced"), missing tags give empty strings, and a
    // missing disposition counts as not default. "und" is kept as it stands; treating it as no
    // language is left to the naming function.
    const std::vector<SubtitleStream> expected{
        {4, "subrip", "ger", "Forced", false},
        {5, "ass", "", "", true},
        {6, "mov_text", "und", "", false},
        {7, "webvtt", "", "", false},
    };
    EXPECT_EQ(text_subtitle_streams_from_ffprobe_json(json), expected);
    const std::vector<SubtitleStream> pictures{
        {1, "hdmv_pgs_subtitle", "", "", true},
        {2, "dvd_subtitle", "", "", false},
        {3, "dvb_subtitle", "", "", false},
    };
    EXPECT_EQ(subtitle_streams_from_ffprobe_json(json), (SubtitleStreams{expected, pictures}));
    // Empty input, a wrong top-level type, no streams key, streams that is no array and an entry
    // that is no object: each gives an empty result, and an exception would fail the test.
    for (const char* odd : {"", "[]", "{}", R"({"streams": 5})", R"({"streams": [7]})"})
        EXPECT_EQ(subtitle_streams_from_ffprobe_json(odd), SubtitleStreams{}) << odd;
}

TEST(SubtitleStreamChoice, DefaultThenSystemLanguageThenFirst)
{
    const SubtitleStream french{2, "subrip", "fre", "", false};
    // ISO 639-2 has two codes for German, deu and ger, and files carry either, so both must match
    // a German locale.
    const SubtitleStream german{3, "subrip", "deu", "", false};
    const SubtitleStream german_b{4, "subrip", "ger", "", false};
    const SubtitleStream flagged{5, "subrip", "spa", "", true};
    const QLocale germany(QLocale::German, QLocale::Germany);
    // The default flag outranks the language: the flagged stream is Spanish and last in the list,
    // yet it wins over the German one.
    EXPECT_EQ(choose_subtitle_stream({french, german, flagged}, germany), flagged);
    EXPECT_EQ(choose_subtitle_stream({french, german}, germany), german);
    EXPECT_EQ(choose_subtitle_stream({french, german_b}, germany), german_b);
    // A two-letter code in upper case matches too.
    EXPECT_EQ(choose_subtitle_stream({french, {6, "subrip", "DE", "", false}}, germany)->index, 6);
    // With no stream in the system's language, the first in list order is taken, here the French
    // one.
    EXPECT_EQ(choose_subtitle_stream({french, german}, QLocale(QLocale::Japanese)), french);
    EXPECT_EQ(choose_subtitle_stream({french}, QLocale::c()), french);
    EXPECT_FALSE(choose_subtitle_stream({}, germany));
}

TEST(SubtitleStreamName, LanguageElseTitleElseSubtitles)
{
    // A known language hides the title, so "SDH" is not shown.
    EXPECT_EQ(subtitle_stream_name({1, "subrip", "eng", "SDH", false}), "English");
    EXPECT_EQ(subtitle_stream_name({1, "subrip", "ger", "", false}), "German");
    EXPECT_EQ(subtitle_stream_name({1, "subrip", "fr", "", false}), "French");
    // "und" counts as no language, so the title steps in; with neither, the fixed word is used.
    EXPECT_EQ(subtitle_stream_name({1, "subrip", "und", "Director's comments", false}), "Director's comments");
    EXPECT_EQ(subtitle_stream_name({1, "subrip", "", "", false}), "Subtitles");
}

// Movies that ffmpeg makes now: lavfi video with an SRT file muxed in.
class EmbeddedSubtitleMovies : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can rely
    // on both programs and the folder being there.
    void SetUp() override
    {
        _ffmpeg = locate_binary("ffmpeg");
        if (!_ffmpeg || !locate_binary("ffprobe"))
            GTEST_SKIP() << "FFmpeg is not installed";
        ASSERT_TRUE(_dir.isValid());
        QFile srt(_dir.filePath("cues.srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        // The cue times matter to the extraction test: the first cue is over before 5 s, while the
        // second lies wholly after it.
        srt.write(
            "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9 one\n\n"
            "2\n00:00:06,000 --> 00:00:08,500\nLater\n");
    }

    // A movie of `container` with the SRT muxed in as `codec`, tagged with
    // `language`; a second, untagged copy follows when `two` is set.
    QString make_movie(const QString& name, const char* codec, const char* language, bool two = false)
    {
        const QString path = _dir.filePath(name);
        // The video lasts 9 s, longer than the last cue, which ends at 8.5 s. Mapping 0:v before
        // the SRT makes the video stream 0 and the subtitles stream 1, as the tests expect.
        std::vector<std::string> argv{_ffmpeg->toStdString(),
                                      "-v",
                                      "error",
                                      "-nostdin",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "color=c=black:s=64x64:r=5:d=9",
                                      "-i",
                                      _dir.filePath("cues.srt").toStdString(),
                                      "-map",
                                      "0:v",
                                      "-map",
                                      "1"};
        if (two) {
            for (const char* a : {"-map", "1"})
                argv.push_back(a);
        }
        // The last option names only the first subtitle stream of the output and takes the next
        // argument as its value, so the language must be pushed right after it.
        for (const char* a : {"-c:v", "mpeg4", "-c:s", codec, "-metadata:s:s:0"})
            argv.push_back(a);
        argv.push_back(std::string("language=") + language);
        argv.push_back(path.toStdString());
        const ProcessResult made = run_process(argv, 60s);
        // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_EQ(made.exit_status, 0) << made.standard_error;
        return path;
    }

    QByteArray read(const QString& name)
    {
        QFile file(_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Set in SetUp; make_movie dereferences it without a check.
    std::optional<QString> _ffmpeg;
    // Each test gets its own fixture object and so its own folder, removed with its contents
    // afterwards. That lets two tests both make a film.mkv.
    QTemporaryDir _dir;
};

TEST_F(EmbeddedSubtitleMovies, FindsAndExtractsFromMatroskaAndMp4)
{
    struct Case {
        const char* name;
        const char* codec;
        const char* language;
    };
    // MP4 gets mov_text because it can't hold SubRip as such; both movies must still give the same
    // cues.
    for (const Case& c : {Case{"film.mkv", "srt", "eng"}, Case{"film.mp4", "mov_text", "fre"}}) {
        SCOPED_TRACE(c.name);
        const QString movie = make_movie(c.name, c.codec, c.language);
        const std::vector<SubtitleStream> streams = find_text_subtitle_streams(movie);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].index, 1);
        EXPECT_EQ(streams[0].language, c.language);

        // The test never makes the folder "plain", so the call has to create it.
        extract_subtitle_stream(movie, streams[0].index, _dir.filePath("plain/out.vtt"), Seconds(0));
        const QByteArray plain = read("plain/out.vtt");
        EXPECT_TRUE(plain.startsWith("WEBVTT\n")) << plain.toStdString();
        // WebVTT lets a time leave out the hours, so either form passes.
        EXPECT_TRUE(plain.contains("00:01.000 --> 00:02.000\nCaf\xC3\xA9 one") ||
                    plain.contains("00:00:01.000 --> 00:00:02.000\nCaf\xC3\xA9 one"))
            << plain.toStdString();
        EXPECT_FALSE(plain.contains('\r'));

        // A live conversion from 5 s: the first cue is over, the second moves.
        extract_subtitle_stream(movie, streams[0].index, _dir.filePath("shifted.vtt"), Seconds(5));
        const QByteArray shifted = read("shifted.vtt");
        EXPECT_FALSE(shifted.contains("one")) << shifted.toStdString();
        // The start moves from 6 s to 1 s and the end from 8.5 s to 3.5 s, both less the 5 s
        // offset.
        EXPECT_TRUE(shifted.contains("00:00:01.000 --> 00:00:03.500\nLater")) << shifted.toStdString();
    }
}

TEST_F(EmbeddedSubtitleMovies, EveryTextStreamIsFoundAndUnreadableMoviesGiveNone)
{
    const QString movie = make_movie("two.mkv", "srt", "spa", true);
    const std::vector<SubtitleStream> streams = find_text_subtitle_streams(movie);
    ASSERT_EQ(streams.size(), 2u);
    // Both in one pass, each whole, and nothing left in the scratch folder.
    QDir(_dir.path()).mkdir("scratch");
    // The indexes are given in descending order, 2 then 1, so the call can't count on sorted
    // input.
    const std::vector<QByteArray> both =
        read_subtitle_streams(movie, {streams[1].index, streams[0].index}, _dir.filePath("scratch"), StopToken());
    ASSERT_EQ(both.size(), 2u);
    for (const QByteArray& text : both)
        EXPECT_TRUE(text.startsWith("WEBVTT") && text.contains("Later")) << text.toStdString();
    EXPECT_TRUE(QDir(_dir.filePath("scratch")).isEmpty());

    QFile damaged(_dir.filePath("damaged.mkv"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a movie");
    // Closing writes out the buffered bytes before the probe opens the file by name.
    damaged.close();
    EXPECT_TRUE(find_text_subtitle_streams(damaged.fileName()).empty());
    EXPECT_TRUE(find_text_subtitle_streams(_dir.filePath("missing.mkv")).empty());
}

TEST_F(EmbeddedSubtitleMovies, ExtractionFailuresCarryAPlainMessage)
{
    const QString movie = make_movie("film.mkv", "srt", "eng");
    for (int stream : {0, 7}) {  // the video stream, a stream that does not exist
        try {
            extract_subtitle_stream(movie, stream, _dir.filePath("x.vtt"), Seconds(0));
            ADD_FAILURE() << "stream " << stream << " was extracted";
        } catch (const std::runtime_error& failure) {
            // The whole text is compared, so no ffmpeg output may be mixed into it.
            EXPECT_STREQ(failure.what(),
                         "Could not read the subtitles inside the movie. Choose a subtitle file, or "
                         "press Clear to cast without subtitles.");
        }
    }
    // A failed extraction must leave no partial file behind.
    EXPECT_FALSE(QFile::exists(_dir.filePath("x.vtt")));
}

}  // namespace
}  // namespace reelhome
