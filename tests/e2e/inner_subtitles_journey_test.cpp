/*
 * Casts two generated movies, an MP4 that plays directly and an MKV that is converted live, and
 * checks that the subtitles stored inside them reach the TV as WebVTT with their cue times kept.
 * The suite set-up makes both files once; a test then chooses one, waits for the subtitle label,
 * casts, and looks at the cues or at the LOAD message. The window and the TV's log come from
 * SharedJourney and carry over from test to test, so what a cast adds is told apart from what was
 * there before.
 */
#include "app/main_window_test_access.h"
#include "shared_window.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/test_subtitles.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

// Movies that carry their subtitles inside and have no file beside them.
class InnerSubtitlesJourney : public ::testing::Test {
protected:
    // Runs once, before the first fixture object exists, so it fetches the journey itself and
    // keeps the folder in a static.
    static void SetUpTestSuite()
    {
        SharedJourney& journey = SharedJourney::get();
        _folder = journey.scratch_directory(QStringLiteral("inner"));
        // The cue file lives in another folder than the movies, so a track listed for a movie
        // cannot be a file next to it.
        const QString srt = journey.scratch_directory(QStringLiteral("inner-sources")) + "/cues.srt";
        write_subtitles(srt);
        MovieMaker maker;
        MovieRecipe mp4;
        mp4.inner_subtitles = srt;
        mp4.inner_subtitle_codec = QStringLiteral("mov_text");
        maker.start(QDir(_folder).filePath(QStringLiteral("inner.mp4")), mp4);
        // The copy keeps the cue file and swaps the codecs: mov_text is the text format for MP4,
        // while Matroska takes SRT.
        MovieRecipe mkv = mp4;
        mkv.audio_codec = QStringLiteral("ac3");
        mkv.inner_subtitle_codec = QStringLiteral("srt");
        maker.start(QDir(_folder).filePath(QStringLiteral("inner.mkv")), mkv);
        maker.wait_all();
    }

    // Chooses the movie, waits for the look inside it, casts, and returns
    // the WebVTT that the TV fetched.
    QByteArray cast_and_fetch_subtitles(const QString& name, const QString& expected_status)
    {
        // EXPECT, not ASSERT, here and below: a gtest ASSERT returns without a value, which a
        // function returning QByteArray does not allow. A timeout is recorded and the steps go on.
        test_access(window).set_movie(QDir(_folder).filePath(name));
        EXPECT_TRUE(wait_until(
            [&] {
                return test_access(window).subtitle_label()->text() == QStringLiteral("English \u2014 from the movie");
            },
            20s))
            << test_access(window).subtitle_label()->text().toStdString();
        // Earlier tests left their fetches in the same log: with 3 there before the click, the
        // wait below needs a fourth.
        const std::size_t fetches = tv.events_matching(SimLog::fetch(QStringLiteral("subtitle"))).size();
        test_access(window).cast_button()->click();
        EXPECT_TRUE(wait_until([&] { return test_access(window).status_label()->text() == expected_status; }, 60s))
            << test_access(window).status_label()->text().toStdString();

        const std::vector<QJsonObject> loads = received(tv, QStringLiteral("media"), QStringLiteral("LOAD"));
        // back() needs a non-empty vector. Without a LOAD the caller gets empty bytes, which
        // cannot start with WEBVTT.
        if (loads.empty())
            return {};
        const QString url = first_track_url(loads.back());
        EXPECT_FALSE(url.isEmpty());
        EXPECT_TRUE(wait_until(
            [&] {
                const auto fetched = tv.events_matching(SimLog::fetch(QStringLiteral("subtitle")));
                return fetched.size() > fetches && fetched.back().value(QStringLiteral("url")).toString() == url &&
                       fetched.back().value(QStringLiteral("status")).toInt() == 200;
            },
            5s));
        return http_get(url);
    }

    static inline QString _folder;
    // Initialised in this order: window and tv are both taken from journey, so it has to stay
    // first.
    SharedJourney& journey = SharedJourney::get();
    MainWindow& window = journey.window();
    SimLog tv = journey.log_of_entry(0);
};

TEST_F(InnerSubtitlesJourney, AnMp4PlayedDirectlySendsItsOwnSubtitles)
{
    const QByteArray vtt =
        cast_and_fetch_subtitles(QStringLiteral("inner.mp4"), QStringLiteral("Playing \u2014 Direct play"));
    EXPECT_TRUE(vtt.startsWith("WEBVTT")) << vtt.toStdString();
    // A missing cue gives an empty optional, which compares unequal to 1.0 and fails the check
    // without being dereferenced.
    EXPECT_EQ(cue_start(vtt, QStringLiteral("One")), 1.0) << vtt.toStdString();
    EXPECT_EQ(cue_start(vtt, QStringLiteral("Forty")), 40.0) << vtt.toStdString();
}

TEST_F(InnerSubtitlesJourney, AnMkvConvertedLiveSendsItsOwnSubtitles)
{
    const QByteArray vtt =
        cast_and_fetch_subtitles(QStringLiteral("inner.mkv"), QStringLiteral("Playing \u2014 Live conversion"));
    // Matroska stores the encoder's audio delay by moving every stream a few
    // milliseconds later, the subtitles with the picture.
    const std::optional<double> forty = cue_start(vtt, QStringLiteral("Forty"));
    ASSERT_TRUE(forty) << vtt.toStdString();
    // A start of 40.021 passes, one of 40.06 does not.
    EXPECT_NEAR(*forty, 40.0, 0.05);
}

TEST_F(InnerSubtitlesJourney, ClearShowsNoSubtitlesUntilAnotherMovieIsChosen)
{
    test_access(window).set_movie(QDir(_folder).filePath(QStringLiteral("inner.mp4")));
    ASSERT_TRUE(wait_until(
        [&] { return test_access(window).subtitle_label()->text() == QStringLiteral("English \u2014 from the movie"); },
        20s));
    // The wait above comes first so that there is a listed track to clear. The label is then read
    // without pumping events, so it has to change at once.
    test_access(window).clear_subtitle();
    EXPECT_EQ(test_access(window).subtitle_label()->text(), QStringLiteral("No subtitles"));
    test_access(window).cast_button()->click();
    ASSERT_TRUE(wait_until(
        [&] { return test_access(window).status_label()->text() == QStringLiteral("Playing \u2014 Direct play"); },
        60s))
        << test_access(window).status_label()->text().toStdString();
    // The track is still listed, so choosing it later needs no new LOAD;
    // none shows.
    const std::vector<QJsonObject> loads = received(tv, QStringLiteral("media"), QStringLiteral("LOAD"));
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back().value(QStringLiteral("activeTrackIds")).toArray(), QJsonArray{});
}

}  // namespace
}  // namespace reelhome::testing
