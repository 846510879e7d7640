/*
 * Checks which subtitles a movie ends up with: a stream inside it, a file beside it, a file the
 * user picks, or none. Each test gets a fresh folder, a window that does not search for devices
 * and a small movie made with FFmpeg. Choosing a movie starts a look at its streams in the
 * background, and the answer arrives through the event loop, so a test either waits for it or acts
 * before it on purpose. Results are read from both the core and the window's label, which must
 * agree.
 */
#include "app/main_window_test_access.h"

#include "base/child_process.h"
#include "media/locate_binary.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

const QString from_movie = QString::fromUtf8("English \u2014 from the movie");
const QString none_text = QString::fromUtf8("Optional \u2014 matching .srt files are detected automatically");

// Makes an empty file, which is enough where just the name counts. It returns void because
// ASSERT_TRUE can only leave a function that returns nothing.
void make_file(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// A short movie holding an English SRT stream.
QString movie_with_subtitles(const QTemporaryDir& folder, const QString& name)
{
    // Named .txt so that no .srt file lies beside the movie; FFmpeg is therefore told the format
    // with "-f srt".
    const QString srt = folder.filePath("source-cues.txt");
    QFile cues(srt);
    EXPECT_TRUE(cues.open(QIODevice::WriteOnly));
    cues.write("1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    cues.close();
    const QString path = folder.filePath(name);
    // The two -map options fix the stream order: the picture becomes stream 0 and the cues stream
    // 1, the index the tests expect. The language tag "eng" is where "English" in the label comes
    // from.
    const ProcessResult made = run_process({locate_binary("ffmpeg")->toStdString(),
                                            "-v",
                                            "error",
                                            "-nostdin",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "color=c=black:s=64x64:r=5:d=3",
                                            "-f",
                                            "srt",
                                            "-i",
                                            srt.toStdString(),
                                            "-map",
                                            "0",
                                            "-map",
                                            "1",
                                            "-c:v",
                                            "mpeg4",
                                            "-c:s",
                                            "srt",
                                            "-metadata:s:s:0",
                                            "language=eng",
                                            path.toStdString()},
                                           60s);
    EXPECT_EQ(made.exit_status, 0) << made.standard_error;
    return path;
}

class MovieSubtitles : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so no test goes on with an
        // empty movie path.
        if (!locate_binary("ffmpeg") || !locate_binary("ffprobe"))
            GTEST_SKIP() << "FFmpeg is not installed";
        movie = movie_with_subtitles(folder, "Film.mkv");
    }

    // Lets every look that was started answer.
    void settle()
    {
        // Two steps are needed: first the background work ends, then the event loop runs briefly
        // so that the answers reach the window.
        ASSERT_TRUE(window.core().wait_for_background(30s));
        QTest::qWait(50);
    }

    // Members are destroyed in reverse order, so the window goes before the folder whose files it
    // may be using.
    QTemporaryDir folder;
    QString movie;
    MainWindow window{MainWindow::StartupOptions{.first_discovery = false}};
};

TEST_F(MovieSubtitles, StreamsOfPicturesAreListedAsUnsendableAndCannotBeChosen)
{
    test_access(window).set_movie(movie);
    // Before the real look answers, which then finds the movie looked at.
    FoundTracks found;
    // One text stream that can be sent, stream 2, and one picture stream, stream 3. "shown" is a
    // position in the subtitles list, so 0 selects stream 2.
    found.subtitles = {SubtitleOption::of_stream(SubtitleStream{2, "subrip", "eng", "", false})};
    found.pictures = {SubtitleStream{3, "hdmv_pgs_subtitle", "ger", "", true}};
    found.shown = 0;
    test_access(window.core()).tracks_found(movie, found, {});
    QComboBox* tracks = test_access(window).subtitle_track_combo();
    QStringList entries;
    for (int row = 0; row < tracks->count(); ++row)
        entries << tracks->itemText(row);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Off"), from_movie,
                                    QString::fromUtf8("German \u2014 pictures, cannot be sent to the TV")}));
    const auto* rows = qobject_cast<QStandardItemModel*>(tracks->model());
    ASSERT_NE(rows, nullptr);
    // Row 0 is "Off", so row 1 is the text stream and row 2 the picture stream.
    EXPECT_TRUE(rows->item(1)->isEnabled());
    EXPECT_FALSE(rows->item(2)->isEnabled());
    // Qt lets code select a disabled row, so this goes past what the mouse could do. The 2
    // expected below is the stream index of the text track, not the row just set.
    tracks->setCurrentIndex(2);
    EXPECT_EQ(test_access(window.core()).movie_subtitle()->index, 2) << "a picture stream is never chosen";
    settle();
}

TEST_F(MovieSubtitles, AStreamInsideTheMovieIsUsedWhenNoFileIs)
{
    test_access(window).set_movie(movie);
    // Read before the event loop has run again, so the answer cannot have arrived and the label
    // still shows the text for no subtitles.
    EXPECT_EQ(test_access(window).subtitle_label()->text(), none_text) << "the look does not hold the window up";
    ASSERT_TRUE(QTest::qWaitFor([&] { return test_access(window).subtitle_label()->text() == from_movie; }, 30000))
        << test_access(window).subtitle_label()->text().toStdString();
    ASSERT_TRUE(test_access(window.core()).movie_subtitle());
    // Stream 0 is the picture, so the subtitles are stream 1. No subtitle path is set along with
    // it: the core holds either a stream or a file.
    EXPECT_EQ(test_access(window.core()).movie_subtitle()->index, 1);
    EXPECT_FALSE(test_access(window.core()).subtitle_path());

    // "Clear" turns them off ...
    test_access(window).clear_subtitle();
    EXPECT_FALSE(test_access(window.core()).movie_subtitle());
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "No subtitles");
    // ... and a file chosen replaces them.
    test_access(window).set_movie(movie);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test_access(window.core()).movie_subtitle().has_value(); }, 30000));
    const QString file = folder.filePath("Mine.srt");
    make_file(file);
    test_access(window).set_subtitle(file);
    EXPECT_FALSE(test_access(window.core()).movie_subtitle());
    EXPECT_EQ(test_access(window.core()).subtitle_path(), file);
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "Mine.srt");
}

TEST_F(MovieSubtitles, ALateAnswerDoesNotUndoTheUsersChoice)
{
    test_access(window).set_movie(movie);
    // Nothing runs the event loop between these two calls, so the clear comes before the answer.
    // The label must then keep "No subtitles", which differs from the text shown when the user has
    // chosen nothing.
    test_access(window).clear_subtitle();
    settle();
    EXPECT_FALSE(test_access(window.core()).movie_subtitle());
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "No subtitles");

    // Another movie chosen before the first answer: only its own counts.
    const QString plain = folder.filePath("Plain.mkv");
    make_file(plain);
    // The first look would find English subtitles, the second finds none in the empty file. If the
    // answer for the first movie were taken, its stream would show up under the second.
    test_access(window).set_movie(movie);
    test_access(window).set_movie(plain);
    settle();
    EXPECT_FALSE(test_access(window.core()).movie_subtitle());
    EXPECT_EQ(test_access(window).subtitle_label()->text(), none_text);
}

TEST_F(MovieSubtitles, ASidecarFileWins)
{
    // Shares the base name of Film.mkv and must exist before the movie is chosen. The movie still
    // holds its own English stream, so the file wins over a real rival, even though it is empty.
    const QString sidecar = folder.filePath("Film.srt");
    make_file(sidecar);
    test_access(window).set_movie(movie);
    settle();
    EXPECT_EQ(test_access(window.core()).subtitle_path(), sidecar);
    EXPECT_FALSE(test_access(window.core()).movie_subtitle());
    // The suffix marks a file found by the window; one picked by the user is shown by its name
    // alone, as with "Mine.srt".
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "Film.srt (auto-detected)");
}

}  // namespace
}  // namespace reelhome
