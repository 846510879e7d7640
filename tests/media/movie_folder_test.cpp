/*
 * Checks how movie names are recognised, ordered and read for episode marks, then how a folder is
 * listed with those rules. The first three tests are tables over plain strings and touch no disk.
 * The fixture fills a fresh temporary folder for each of its tests with movies of two shows, a
 * film and several entries that must be passed over. Its tests compare whole path lists, so a
 * wrong order fails as surely as a wrong member.
 */
#include "media/movie_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace reelhome {
namespace {

TEST(MovieFileName, GoesBySuffixInAnyCase)
{
    // The false rows are near misses: "mkv" has no dot before it, "a.mkv.part" goes by its last
    // suffix, and "a.tsx" merely begins like "a.ts".
    const struct {
        const char* name;
        bool movie;
    } cases[] = {
        {"a.mp4", true},  {"a.M4V", true}, {"a.mov", true},       {"a.MkV", true},  {"a.avi", true},
        {"a.webm", true}, {"a.ts", true},  {"a.mts", true},       {"a.m2ts", true}, {"a.srt", false},
        {"a.mp3", false}, {"mkv", false},  {"a.mkv.part", false}, {"a.tsx", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_movie_file_name(QLatin1String(c.name)), c.movie) << c.name;
}

// Digits compare as numbers of any length, so "Show S01E02" precedes "Show S01E010" (2 < 10), and
// the last two names differ in digits that no 64-bit integer holds. Equal values still need an
// order: "x01" comes before "x1".
TEST(NaturalOrder, NumbersByValueTheRestWithoutCaseAndAlwaysStrict)
{
    // Each name comes before the next one.
    const char* ordered[] = {
        "2.mkv",
        "10.mkv",
        "Alpha.mkv",
        "beta.mkv",
        "Show E03.mkv",
        "show e9.mkv",
        "Show E10.mkv",
        "Show S01E02",
        "Show S01E010",
        "Show S1E10 x",
        "Show S02E01",
        "Show Z",
        "x01",
        "x1",
        "X2",
        "x99999999999999999999",
        "x100000000000000000000",
    };
    const int count = static_cast<int>(std::size(ordered));
    // Every pair is tried in both directions and each name against itself. With i == j the answer
    // must be false, since a comparison that calls a name less than itself breaks std::sort.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const QString a = QLatin1String(ordered[i]);
            const QString b = QLatin1String(ordered[j]);
            EXPECT_EQ(natural_less(a, b), i < j) << ordered[i] << " < " << ordered[j];
        }
    }
    // Names equal but for case still have one order.
    EXPECT_NE(natural_less(QStringLiteral("show.mkv"), QStringLiteral("Show.mkv")),
              natural_less(QStringLiteral("Show.mkv"), QStringLiteral("show.mkv")));
}

TEST(EpisodeMarkOf, ReadsTheUsualFormsAndNotResolutionsOrYears)
{
    // The show comes out in lower case with dots and underscores as spaces, so differently spelled
    // files of one show compare equal. Season 0 stands for a name that gives an episode alone.
    // "1920x1080" and "1x264" have the look of "1x03" and must still give no mark.
    const struct {
        const char* name;
        std::optional<EpisodeMark> mark;
    } cases[] = {
        {"The.Show.S01E02.720p.mkv", EpisodeMark{"the show", 1, 2}},
        {"show s01e10.mp4", EpisodeMark{"show", 1, 10}},
        {"Show s1e2.mkv", EpisodeMark{"show", 1, 2}},
        {"The_Show_-_S02.E03_-_Title.mkv", EpisodeMark{"the show", 2, 3}},
        {"Show - 1x03 - Title.avi", EpisodeMark{"show", 1, 3}},
        {"Show E04.mkv", EpisodeMark{"show", 0, 4}},
        {"Show Episode 5.mp4", EpisodeMark{"show", 0, 5}},
        {"Show Season 2 Episode 6.mp4", EpisodeMark{"show", 2, 6}},
        {"/films/Other Folder/SHOW.S01E11.x264.mkv", EpisodeMark{"show", 1, 11}},
        {"S03E01.mkv", EpisodeMark{"", 3, 1}},
        {"Film.1080p.x264.mkv", std::nullopt},
        {"Film.2019.1080p.mkv", std::nullopt},
        {"Film (2019) 1920x1080 HEVC.mkv", std::nullopt},
        {"Film.DD5.1x264.mkv", std::nullopt},
        {"Se7en.1995.mkv", std::nullopt},
        {"Holiday.mp4", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<EpisodeMark> mark = episode_mark(QString::fromUtf8(c.name));
        EXPECT_EQ(mark.has_value(), c.mark.has_value()) << c.name;
        // A mismatch in has_value() is already reported above; this guard keeps the member checks
        // from reading an empty optional.
        if (mark && c.mark) {
            EXPECT_EQ(mark->show, c.mark->show) << c.name;
            EXPECT_EQ(mark->season, c.mark->season) << c.name;
            EXPECT_EQ(mark->episode, c.mark->episode) << c.name;
        }
    }
}

// One path per line in a std::string lets a failed comparison print readable text.
std::string lines(const QStringList& paths)
{
    return paths.join(u'\n').toStdString();
}

class MovieFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        for (const char* name :
             {"The.Show.S01E01.mkv", "The.Show.S01E03.720p.mkv", "the show s01e10.mp4", "The.Show.S01E02.mkv",
              "The.Show.S02E01.mkv", "The.Show.S01E03.srt", "Other.Show.S01E05.mkv", "The.Show.S01E04.mkv.part",
              ".The.Show.S01E05.mkv", "Film.2019.1080p.mkv"})
            write(QLatin1String(name));
        ASSERT_TRUE(QDir(_dir.path()).mkdir(QStringLiteral("Extras")));
        write(QStringLiteral("Extras/The.Show.S01E09.mkv"));
        write(QStringLiteral("The.Show.S01E08.mkv"));
        // Write permission alone makes this an existing movie that an ordinary user cannot read.
        QFile::setPermissions(path("The.Show.S01E08.mkv"), QFile::WriteOwner);
    }

    void write(const QString& name)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    QString path(const QString& name) const { return _dir.filePath(name); }
    QStringList paths(std::initializer_list<const char*> names) const
    {
        QStringList all;
        for (const char* name : names)
            all << path(QLatin1String(name));
        return all;
    }

    QTemporaryDir _dir;
};

TEST_F(MovieFolder, ListsTheReadableMoviesBesideEachOtherInNaturalOrder)
{
    // Root opens files whatever their permission bits say, so the test finds out by trying and
    // drops the file from the expected list when the open fails.
    const bool root = QFile(path("The.Show.S01E08.mkv")).open(QIODevice::ReadOnly);
    // A space comes before a dot.
    QStringList expected =
        paths({"Film.2019.1080p.mkv", "Other.Show.S01E05.mkv", "the show s01e10.mp4", "The.Show.S01E01.mkv",
               "The.Show.S01E02.mkv", "The.Show.S01E03.720p.mkv", "The.Show.S01E08.mkv", "The.Show.S02E01.mkv"});
    if (!root)
        expected.removeOne(path("The.Show.S01E08.mkv"));
    EXPECT_EQ(lines(movies_in_folder(_dir.path())), lines(expected));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(movies_in_folder(path("Extras/none")).isEmpty());
}

TEST_F(MovieFolder, LaterEpisodesAreTheSameShowsAfterTheGivenOne)
{
    // Readable again, this episode has to appear between 3 and 10 in the list below.
    QFile::setPermissions(path("The.Show.S01E08.mkv"), QFile::ReadOwner | QFile::WriteOwner);
    // By episode, though "the show s01e10" comes first by name.
    EXPECT_EQ(lines(later_episodes(path("The.Show.S01E02.mkv"))),
              lines(paths(
                  {"The.Show.S01E03.720p.mkv", "The.Show.S01E08.mkv", "the show s01e10.mp4", "The.Show.S02E01.mkv"})));
    EXPECT_EQ(lines(later_episodes(path("the show s01e10.mp4"))), lines(paths({"The.Show.S02E01.mkv"})));
    // Three ways to have no successor: the last episode of the last season, a film without an
    // episode mark, and a show with a single file.
    EXPECT_TRUE(later_episodes(path("The.Show.S02E01.mkv")).isEmpty());
    EXPECT_TRUE(later_episodes(path("Film.2019.1080p.mkv")).isEmpty());
    EXPECT_TRUE(later_episodes(path("Other.Show.S01E05.mkv")).isEmpty());
}

}  // namespace
}  // namespace reelhome
