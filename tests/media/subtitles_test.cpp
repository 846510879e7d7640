/*
 * Pins down how subtitle files become WebVTT and how they are found beside a movie. A table feeds
 * raw bytes, a file name and an offset to subtitle_bytes_to_vtt() and compares the output byte for
 * byte; smaller tests cover the timestamp helpers it can be checked against. The file tests then
 * run subtitle_to_vtt() on real files in temporary folders, including its errors, and the sidecar
 * tests check which names count as a movie's subtitles, in what order and in which language.
 */
#include "media/subtitles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ostream>
#include <string>
#include <system_error>

namespace reelhome {
namespace {

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so need a void function;
// after a failed open the result is empty.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replaces what the file held. A failed ASSERT here leaves only this helper, and the calling test
// goes on.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The text with a byte-order mark, encoded as UTF-16.
QByteArray utf16(const char* utf8, bool big_endian)
{
    const QString text = QString::fromUtf8(utf8);
    // Neither mark holds a zero byte, so building the array from a plain literal keeps both bytes.
    QByteArray bytes = big_endian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    // A QString iterates over UTF-16 code units, so a character beyond U+FFFF comes out as its two
    // surrogates: U+1F600 is D83D DE00, written little-endian as 3D D8 00 DE.
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(big_endian ? high : low);
        bytes.append(big_endian ? low : high);
    }
    return bytes;
}

struct ConversionCase {
    const char* description;
    QByteArray input;
    // The table varies suffix and content separately, since both bear on the format: "WEBVTT"
    // content wins over .srt, while an empty file gives "WEBVTT\n" as .srt and "WEBVTT\n\n" as
    // .vtt.
    const char* name;
    // Seconds taken off the cue times, so a negative value moves cues later. With 90.5, a cue from
    // 60 to 91 s would start at -30.5, is clamped to 0 and ends at 0.5; one ending at exactly 90.5
    // has nothing left and is dropped.
    double offset;
    // Exact UTF-8 output, line feeds at the end included.
    QByteArray expected;
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesExactBytes)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(subtitle_bytes_to_vtt(c.input, QString::fromUtf8(c.name), Seconds(c.offset)).toUtf8(), c.expected)
        << c.description;
}

// Literals are split after a hex escape when the next character is itself a hex digit, as in
// "\xFF" "b", because the escape would otherwise swallow it. The lone-surrogate input passes its
// length, 13, since it holds zero bytes at which a plain literal would be cut: a two-byte mark,
// five two-byte units and one stray byte.
const ConversionCase conversions[] = {
    {"BOM, CRLF and commas; cue numbers stay",
     "\xEF\xBB\xBF"
     "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> "
     "00:00:04,000\r\n<i>World</i>\r\n\r\n\r\n",
     "a.srt", 0,
     "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello\n\n2\n00:00:03.000 --> "
     "00:00:04.000\n<i>World</i>\n"},
    {"a lone CR separates lines", "1\r00:00:01,000 --> 00:00:02,000\rHi\r", "a.srt", 0,
     "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nHi\n"},
    {"arrow spacing normalised; settings keep their leading space",
     "00:00:01,000-->00:00:02,000\n\n00:00:03.000   -->\t00:00:04,000 align:start\n", "a.srt", 0,
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n\n00:00:03.000 --> 00:00:04.000 align:start\n"},
    {"one-digit hour kept as written", "0:01:00,000 --> 0:01:02,000\nx\n", "a.srt", 0,
     "WEBVTT\n\n0:01:00.000 --> 0:01:02.000\nx\n"},
    {"one-digit hour gets two digits once shifted", "0:01:00,000 --> 0:01:02,000\nx\n", "a.srt", 5,
     "WEBVTT\n\n00:00:55.000 --> 00:00:57.000\nx\n"},
    {"hours-less SRT line copied; shift moves it only with periods",
     "01:02.000 --> 01:03.500\na\n\n01:04,000 --> 01:05,000\nb\n", "a.srt", 5,
     "WEBVTT\n\n00:00:57.000 --> 00:00:58.500\na\n\n01:04,000 --> 01:05,000\nb\n"},
    {"three-digit hours match neither form", "100:00:01,000 --> 100:00:02,000\n", "a.srt", 0,
     "WEBVTT\n\n100:00:01,000 --> 100:00:02,000\n"},
    {"after a UTF-8 mark, each maximal bad sequence becomes one U+FFFD",
     "\xEF\xBB\xBF"
     "a\xFF"
     "b\xE2\x82"
     "c\xED\xA0\x80"
     "d\xF0\x9F\x98",
     "a.srt", 0,
     "WEBVTT\n\na\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
     "d\xEF\xBF\xBD\n"},
    {"Latin-1 text is read as Windows-1252",
     "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xE9 cr\xE8me br\xFBl\xE9"
     "e\r\n",
     "a.srt", 0,
     "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nCaf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
     "e\n"},
    {"Windows-1252 quotes, ellipsis and euro; its unassigned bytes become U+FFFD",
     "\x93Hi\x94\x85 5\x80 \x81\x8D\x8F\x90\x9D", "a.srt", 0,
     "WEBVTT\n\n\xE2\x80\x9CHi\xE2\x80\x9D\xE2\x80\xA6 5\xE2\x82\xAC "
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    {"valid UTF-8 that already holds U+FFFD stays UTF-8", "caf\xC3\xA9 \xEF\xBF\xBD\n", "a.srt", 0,
     "WEBVTT\n\ncaf\xC3\xA9 \xEF\xBF\xBD\n"},
    {"UTF-16 LE with CR LF", utf16("1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\u00e9 \U0001F600\r\n", false), "a.srt", 0,
     "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nCaf\xC3\xA9 \xF0\x9F\x98\x80\n"},
    {"UTF-16 BE WebVTT recognised by its header and shifted",
     utf16("WEBVTT\n\n00:06.000 --> 00:07.000\n\u00fcber\n", true), "a.txt", 5,
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n\xC3\xBC"
     "ber\n"},
    {"UTF-16: lone surrogates and a stray last byte become U+FFFD",
     QByteArray("\xFF\xFE"
                "a\x00\x00\xD8"
                "b\x00\x00\xDC"
                "c\x00\x01",
                13),
     "a.srt", 0,
     "WEBVTT\n\na\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c\xEF\xBF\xBD\n"},
    {"empty SRT", "", "a.srt", 0, "WEBVTT\n"},
    {"empty file without suffix", "", "subtitles", 0, "WEBVTT\n"},
    {"empty VTT", "", "a.vtt", 0, "WEBVTT\n\n"},
    {"WEBVTT by content whatever the suffix; leading whitespace dropped, end kept",
     "\n \nWEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nHi  \n\n\n", "a.srt", 0,
     "WEBVTT\n\n00:01.000 --> 00:02.000\nHi  \n\n\n"},
    {"lower-case webvtt is not a header", "webvtt\n", "a.txt", 0, "WEBVTT\n\nwebvtt\n"},
    {"a .vtt holding SRT gains the header only, keeps commas, is not shifted", "1\n00:00:01,000 --> 00:00:02,000\nHi",
     "a.VTT", 10, "WEBVTT\n\n1\n00:00:01,000 --> 00:00:02,000\nHi\n"},
    {"shift by 90.5: clamped start, settings kept, ended cues dropped with identifiers",
     "WEBVTT\n\nintro\n00:01:00.000 --> 00:01:30.500\nGone\n\nmain\n0:01:00.000 --> 0:01:31.000 "
     "line:0\nKept\n",
     "a.vtt", 90.5, "WEBVTT\n\nmain\n00:00:00.000 --> 00:00:00.500 line:0\nKept\n"},
    {"every cue dropped leaves the header block", "WEBVTT - title\n\n00:01.000 --> 00:02.000\nx\n", "a.vtt", 90.5,
     "WEBVTT - title\n"},
    {"header block holding a cue and a second cue in one block stay unshifted",
     "WEBVTT\n00:10.000 --> 00:20.000\na\n\n00:30.000 --> 00:40.000\nb\n00:50.000 --> "
     "01:00.000\nc\n",
     "a.vtt", 5,
     "WEBVTT\n00:10.000 --> 00:20.000\na\n\n00:00:25.000 --> 00:00:35.000\nb\n00:50.000 --> "
     "01:00.000\nc\n"},
    {"NOTE blocks and three line feeds survive a shift", "WEBVTT\n\nNOTE  x \n\n\n00:10.000 --> 00:20.000\na", "a.vtt",
     5, "WEBVTT\n\nNOTE  x \n\n\n00:00:05.000 --> 00:00:15.000\na\n"},
    {"U+0085 and U+3000 around a timing line",
     "1\xC2\x85\xE3\x80\x80"
     "00:00:01,000 --> 00:00:02,000\xE3\x80\x80\n",
     "a.srt", 0, "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n"},
    {"Arabic-Indic digits match, are kept as written, and read by value",
     "\xD9\xA0\xD9\xA0:\xD9\xA0\xD9\xA1:\xD9\xA0\xD9\xA0,\xD9\xA5\xD9\xA0\xD9\xA0 --> "
     "00:01:10,000\nx\n",
     "a.srt", 0,
     "WEBVTT\n\n\xD9\xA0\xD9\xA0:\xD9\xA0\xD9\xA1:\xD9\xA0\xD9\xA0.\xD9\xA5\xD9\xA0\xD9\xA0 --> "
     "00:01:10.000\nx\n"},
    {"Arabic-Indic digits shifted by value",
     "\xD9\xA0\xD9\xA0:\xD9\xA0\xD9\xA1:\xD9\xA0\xD9\xA0,\xD9\xA5\xD9\xA0\xD9\xA0 --> "
     "00:01:10,000\nx\n",
     "a.srt", 30, "WEBVTT\n\n00:00:30.500 --> 00:00:40.000\nx\n"},
    // A subtitle delay: the cues come later by that much.
    {"negative offset moves the cues later", "WEBVTT\n\n00:10.000 --> 00:20.000 line:-3\na\n", "a.vtt", -3.5,
     "WEBVTT\n\n00:00:13.500 --> 00:00:23.500 line:-3\na\n"},
};

// googletest finds this by its name and the parameter's type and uses it in messages, which then
// show the description instead of a dump of the struct.
void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << c.description;
}

// Test names may hold only letters, digits and underscores and must be unique. The index keeps
// them apart even where replacing or cutting makes two descriptions alike; the second case becomes
// "1_a_lone_CR_separates_lines".
std::string case_name(const testing::TestParamInfo<ConversionCase>& info)
{
    std::string name = std::to_string(info.index) + "_";
    // The cast matters because isalnum() is undefined for a negative char.
    for (const char* p = info.param.description; *p && name.size() < 40; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Subtitles, Conversion, testing::ValuesIn(conversions), case_name);

TEST(VttTimestamp, RoundsHalvesToEvenAndFormats)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // 0.0625 and 0.1875 are exact in binary, so they are true ties: 62.5 ms goes to the even 62
    // and 187.5 ms to 188. 3599.9996 s rounds to 3600000 ms and must carry through seconds and
    // minutes into the hour. Negative times become zero, and hours grow past two digits when
    // needed.
    for (Case c : {Case{0.0625, "00:00:00.062"}, Case{0.1875, "00:00:00.188"}, Case{3599.9996, "01:00:00.000"},
                   Case{3599.9994, "00:59:59.999"}, Case{-2.0, "00:00:00.000"}, Case{61.5, "00:01:01.500"},
                   Case{360000.0, "100:00:00.000"}}) {
        EXPECT_EQ(vtt_timestamp(Seconds(c.seconds)), QString::fromLatin1(c.text)) << c.seconds;
    }
}

// Two parts are minutes and seconds, three put hours in front. Minutes and seconds above 59 are
// accepted, so 75 minutes and 99 seconds give 4599; text that is no time throws instead of reading
// as zero.
TEST(TimestampSeconds, ReadsTwoAndThreePartTimes)
{
    EXPECT_DOUBLE_EQ(timestamp_seconds("01:02.500").count(), 62.5);
    EXPECT_DOUBLE_EQ(timestamp_seconds("1:00:00.001").count(), 3600.001);
    EXPECT_DOUBLE_EQ(timestamp_seconds("00:75:99.000").count(), 75 * 60 + 99);  // values add up
    EXPECT_THROW(timestamp_seconds("abc"), std::invalid_argument);
}

TEST(SubtitleFile, WritesUtf8WithoutBomCreatingParentsAndReplacing)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("Film.srt");
    write_bytes(source,
                "\xEF\xBB\xBF"
                "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC3\xA9t\xC3\xA9\r\n");
    // Neither "deep" nor "er" exists yet, so the conversion has to create both.
    const QString destination = dir.filePath("deep/er/out.vtt");
    EXPECT_EQ(subtitle_to_vtt(source, destination), destination);
    EXPECT_EQ(read_bytes(destination), "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n\xC3\xA9t\xC3\xA9\n");

    // The second result is shorter than the first, so any old bytes left behind in the destination
    // would show.
    write_bytes(source, "");
    subtitle_to_vtt(source, destination);
    EXPECT_EQ(read_bytes(destination), "WEBVTT\n");
}

TEST(SubtitleFile, FailuresCarryTheOperatingSystemErrorAndWriteNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.srt");
    // The folder "out" does not exist. Finding it still absent afterwards shows that an unreadable
    // source is noticed before anything is created.
    const QString destination = dir.filePath("out/x.vtt");
    try {
        subtitle_to_vtt(missing, destination);
        // FAIL() returns from the test, so a conversion that wrongly succeeds is not followed by
        // the later checks.
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(std::string(error.what()),
                  "Could not read '" + missing.toStdString() + "': No such file or directory");
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("out")));

    try {
        subtitle_to_vtt(dir.path(), destination);  // a directory
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EISDIR);
    }

    const QString source = dir.filePath("a.srt");
    write_bytes(source, "x");
    write_bytes(dir.filePath("file"), "");
    // A plain file stands where a folder is needed, so the parents cannot be made; in the next
    // line the destination is itself a folder and cannot be replaced by a file.
    EXPECT_THROW(subtitle_to_vtt(source, dir.filePath("file/sub/x.vtt")), std::system_error);
    EXPECT_THROW(subtitle_to_vtt(source, dir.path()), std::system_error);
}

// Files are added from the least to the most preferred suffix, .VTT, .SRT, .vtt and then .srt, so
// the answer has to change with each new file. Only the last suffix of the movie is replaced,
// which keeps the "2020" in the name. The names differ only in case, so the test needs a
// case-sensitive file system.
TEST(SidecarSubtitle, TriesSuffixesInOrder)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Film.2020.mkv");
    EXPECT_EQ(find_sidecar_subtitle(movie), std::nullopt);

    write_bytes(dir.filePath("Film.2020.VTT"), "");
    EXPECT_EQ(find_sidecar_subtitle(movie), dir.filePath("Film.2020.VTT"));
    write_bytes(dir.filePath("Film.2020.SRT"), "");
    EXPECT_EQ(find_sidecar_subtitle(movie), dir.filePath("Film.2020.SRT"));
    write_bytes(dir.filePath("Film.2020.vtt"), "");
    EXPECT_EQ(find_sidecar_subtitle(movie), dir.filePath("Film.2020.vtt"));
    // A directory with the name does not count; a link to a file does.
    QDir(dir.path()).mkdir("Film.2020.srt");
    EXPECT_EQ(find_sidecar_subtitle(movie), dir.filePath("Film.2020.vtt"));
    QDir(dir.path()).rmdir("Film.2020.srt");
    // The relative target is resolved from the link's own folder, so it points at the .vtt made
    // above. The answer must be the link's path, not its target's.
    ASSERT_EQ(::symlink("Film.2020.vtt", QFile::encodeName(dir.filePath("Film.2020.srt")).constData()), 0);
    EXPECT_EQ(find_sidecar_subtitle(movie), dir.filePath("Film.2020.srt"));
}

TEST(SidecarSubtitle, NamesWithoutSuffixGetItAppended)
{
    QTemporaryDir dir;
    struct Case {
        const char* movie;
        const char* subtitle;
    };
    // A final dot leaves an empty suffix and stays, giving two dots, and the leading dot of a
    // hidden file starts no suffix. The files pile up in one folder, so a wrong rule could also
    // pick up an earlier case's file.
    for (Case c : {Case{"Film", "Film.srt"}, Case{"Film.", "Film..srt"}, Case{".hidden", ".hidden.srt"}}) {
        write_bytes(dir.filePath(c.subtitle), "");
        EXPECT_EQ(find_sidecar_subtitle(dir.filePath(c.movie)), dir.filePath(c.subtitle)) << c.movie;
    }
}

TEST(SidecarSubtitles, EveryFileNamedAfterTheMovieWithItsLanguage)
{
    struct Case {
        const char* movie;
        QStringList names;
        QStringList expected;
    };
    // The names are given as a plain list, so no disk is involved. Files with nothing between the
    // movie's name and the suffix come first, then the tagged ones in order of name. "Film2" is
    // another movie, the empty tag in "Film..srt" does not count, and ".bak" is no subtitle
    // suffix.
    const Case cases[] = {
        {"Film.mkv", {"Film.mkv", "Other.srt", "Film.srt"}, {"Film.srt"}},
        {"Film.mkv",
         {"Film.fr.srt", "Film.en.srt", "Film.srt", "Film.VTT", "Film.en.forced.vtt", "Film.nfo", "Film2.en.srt"},
         {"Film.srt", "Film.VTT", "Film.en.forced.vtt", "Film.en.srt", "Film.fr.srt"}},
        {"Film.2020.mkv", {"Film.2020.de.SRT", "Film.srt"}, {"Film.2020.de.SRT"}},
        {"Film.mkv", {"Film..srt", "Film.srt.bak"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sidecar_subtitle_names(c.movie, c.names), c.expected) << c.movie;

    // "forced" is passed over on either side of the language, and a number such as 2020 is not
    // taken for one. An empty string means no language was found, also for a file that belongs to
    // another movie.
    const char* const languages[][2] = {{"Film.fr.srt", "fr"},          {"Film.pt-BR.forced.srt", "pt-BR"},
                                        {"Film.forced.eng.vtt", "eng"}, {"Film.srt", ""},
                                        {"Film.2020.srt", ""},          {"Other.de.srt", ""}};
    for (const auto& [name, language] : languages)
        EXPECT_EQ(sidecar_language("Film.mkv", name), QString::fromLatin1(language)) << name;

    QTemporaryDir dir;
    for (const char* name : {"Film.en.srt", "Film.fr.srt", "Film.mkv"})
        write_bytes(dir.filePath(name), "");
    // A folder with a fitting name must be left out; were it counted, it would sort before the two
    // files.
    QDir(dir.path()).mkdir("Film.de.srt");
    EXPECT_EQ(find_sidecar_subtitles(dir.filePath("Film.mkv")),
              (std::vector<QString>{dir.filePath("Film.en.srt"), dir.filePath("Film.fr.srt")}));
}

}  // namespace
}  // namespace reelhome
