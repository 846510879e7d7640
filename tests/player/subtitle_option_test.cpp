/*
 * Checks how subtitle choices are named, which one is shown by default, and how a fresh look at a
 * movie's tracks is merged with an earlier choice. The tables build their options with file() and
 * stream(), and a shown subtitle is given as an index into its list, with nullopt for none.
 */
#include "player/subtitle_option.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

SubtitleOption file(const char* name)
{
    return SubtitleOption::of_file(QStringLiteral("/films/") + QLatin1String(name));
}

SubtitleOption stream(int index, const char* language, const char* title = "", bool is_default = false)
{
    return SubtitleOption::of_stream(SubtitleStream{index, "subrip", language, title, is_default});
}

TEST(SubtitleOption, NamesAndLanguagesTheTvIsTold)
{
    const struct {
        SubtitleOption option;
        const char* name;
        const char* language;
    } cases[] = {
        {file("Film.fr.srt"), "Film.fr.srt", "fr"},
        {file("Film.pt-BR.forced.srt"), "Film.pt-BR.forced.srt", "pt-BR"},
        {file("Film.srt"), "Film.srt", "en-US"},
        {stream(2, "ger"), "German \u2014 from the movie", "de"},
        {stream(3, "eng", "SDH"), "English (SDH) \u2014 from the movie", "en"},
        {stream(4, "", "Commentary"), "Commentary \u2014 from the movie", "en-US"},
        {stream(5, "und"), "Subtitles \u2014 from the movie", "en-US"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.option.name(), QString::fromUtf8(c.name));
        // The movie's path tells which part of a subtitle's file name is just the title: beside
        // Film.mkv, Film.fr.srt gives "fr", and Film.srt has no tag left and falls back to
        // "en-US".
        EXPECT_EQ(c.option.language(QStringLiteral("/films/Film.mkv")), QLatin1String(c.language)) << c.name;
    }
}

TEST(SubtitleOption, TheDefaultIsAFileBesideElseTheStreamsOwnRule)
{
    // A fixed locale keeps the result apart from the language of the machine running the test.
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* description;
        std::vector<SubtitleOption> subtitles;
        // A place in the list, not the stream's own number: stream 3 in second place is 1.
        std::optional<int> shown;
    } cases[] = {
        {"a file beside wins", {stream(2, "eng", "", true), file("Film.srt")}, 1},
        {"the stream marked default", {stream(2, "eng"), stream(3, "fre", "", true)}, 1},
        {"else the system's language", {stream(2, "eng"), stream(3, "ger")}, 1},
        {"else the first", {stream(2, "eng"), stream(3, "fre")}, 0},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_subtitle(c.subtitles, german), c.shown) << c.description;
}

TEST(SubtitleOption, ALookJoinsWhatWasKnownAndKeepsWhatWasChosen)
{
    const FoundTracks found{{file("Film.en.srt"), stream(2, "eng")}, {}, 0};
    // A kept file that the look did not find goes to the end, so its index moves: mine.srt at 0
    // lands behind two found entries at 2. In the last case the index stays 0 but now means
    // Film.en.srt, not the stream.
    const struct {
        const char* description;
        TrackChoice known;
        bool chosen;
        TrackChoice merged;
    } cases[] = {
        {"nothing known: the look's list and default", {}, false, {found.subtitles, 0}},
        {"a file chosen by hand stays, shown",
         {{file("mine.srt")}, 0},
         true,
         {{file("Film.en.srt"), stream(2, "eng"), file("mine.srt")}, 2}},
        {"Off chosen stays off", {{}, std::nullopt}, true, {found.subtitles, std::nullopt}},
        {"a file found beside when queued stays shown though gone since",
         {{file("Film.srt")}, 0},
         false,
         {{file("Film.en.srt"), stream(2, "eng"), file("Film.srt")}, 2}},
        {"a stream shown by default gives way to the look's default",
         {{stream(2, "eng")}, 0},
         false,
         {found.subtitles, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_found_tracks(c.known, c.chosen, found), c.merged) << c.description;
}

}  // namespace
}  // namespace reelhome
