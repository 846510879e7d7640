/*
 * Calls the main window's handlers directly and reads the outcome from its widgets and from the
 * core behind it. Devices are put in by hand, message boxes are recorded by a ModalCatcher, and
 * the one real conversion runs a fake ffmpeg. Handlers that finish at once are checked right after
 * the call; a preparation or a conversion reports later, so those tests run the event loop until
 * the result shows.
 */
#include "app/main_window_test_access.h"

#include "fake_converter.h"
#include "modal_catcher.h"
#include "transcoder/hls_transcoder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace reelhome {
namespace {

// Leaves out the discovery at startup, so its results cannot replace the devices a test sets.
MainWindow::StartupOptions quiet()
{
    return {.first_discovery = false};
}

const CastDevice den{QStringLiteral("Den"), QStringLiteral("Google Cast"), QStringLiteral("0f1e2d3c"),
                     QStringLiteral("192.0.2.10")};
const CastDevice loft{QStringLiteral("Loft"), QStringLiteral("Chromecast Ultra"), QStringLiteral("4b5a6978"),
                      QStringLiteral("192.0.2.11")};

// Writes the same subtitle cue whatever the file is called, as these tests depend on names and not
// on contents. A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:01,000 --> 00:00:02,000\nHi\n");
}

TEST(MainWindowHandlers, DiscoveryResultsFillTheDeviceList)
{
    const struct {
        QList<CastDevice> found;
        QStringList entries;
        const char* status;
    } cases[] = {
        {{}, {"No Cast devices found"}, "No TV found. Check Wi\u2011Fi and macOS Local Network permission."},
        {{den}, {"Den \u2014 Google Cast"}, "Found 1 Cast device."},
        {{den, loft}, {"Den \u2014 Google Cast", "Loft \u2014 Chromecast Ultra"}, "Found 2 Cast devices."},
    };
    for (const auto& c : cases) {
        // A new window for each case, so no entry or status carries over from the one before.
        MainWindow window(quiet());
        // Disabled by hand, so the last check of the loop proves that the arriving results enabled
        // it again.
        test_access(window).refresh_button()->setEnabled(false);
        test_access(window.core()).set_devices(c.found);
        QStringList entries;
        for (int i = 0; i < test_access(window).device_combo()->count(); ++i)
            entries << test_access(window).device_combo()->itemText(i);
        EXPECT_EQ(entries, c.entries);
        // This holds for the empty result too, because the "No Cast devices found" text is itself
        // an entry at position 0.
        EXPECT_EQ(test_access(window).device_combo()->currentIndex(), 0);
        EXPECT_EQ(test_access(window).status_label()->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(window.core().state().devices, c.found);
        EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());
    }
}

TEST(MainWindowHandlers, CastGuardsAskForAMovieFirstThenForATv)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("Film.mp4");
    touch(movie);

    MainWindow window(quiet());
    ModalCatcher catcher(&window);
    // With both choices missing, the first box shows that the movie is asked for before the TV.
    test_access(window).start_casting();  // neither a movie nor a device
    test_access(window).set_movie(movie);
    test_access(window.core()).set_devices({});  // "No Cast devices found" stands at position 0
    test_access(window).start_casting();

    ASSERT_EQ(catcher.boxes.size(), 2u);
    EXPECT_EQ(catcher.boxes[0].title, "Choose a movie");
    EXPECT_EQ(catcher.boxes[0].text, "Select a movie file first.");
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(catcher.boxes[1].title, "Choose a TV");
    EXPECT_EQ(catcher.boxes[1].text, "Refresh and select a Cast device first.");
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());
    // Both refusals come before any preparation starts, so its status text must not have appeared.
    EXPECT_NE(test_access(window).status_label()->text(), QString::fromUtf8("Preparing the movie\u2026"));
}

TEST(MainWindowHandlers, AFailedPreparationReachesTheErrorBox)
{
    // The Cast service has discovered nothing itself, so it refuses the
    // device without touching the network.
    QTemporaryDir folder;
    const QString movie = folder.filePath("Film.mp4");
    touch(movie);
    MainWindow window(quiet());
    ModalCatcher catcher(&window);
    test_access(window.core()).set_devices({den});
    test_access(window).set_movie(movie);

    test_access(window).start_casting();
    // No event loop has run in the test since the call, so these three checks see what
    // start_casting did itself, before any failure came back.
    EXPECT_EQ(test_access(window).status_label()->text(), QString::fromUtf8("Preparing the movie\u2026"));
    EXPECT_FALSE(test_access(window).cast_button()->isEnabled());
    EXPECT_FALSE(test_access(window).refresh_button()->isEnabled());

    // Runs the event loop until the failure arrives, for at most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catcher.boxes.empty(); }, 10000));
    EXPECT_EQ(catcher.boxes[0].title, "Reelhome");
    EXPECT_EQ(catcher.boxes[0].text, "This device is no longer available. Refresh the device list.");
    EXPECT_EQ(test_access(window).status_label()->text(), "Could not start casting");
    // A failed start must leave the window ready for another try: Cast and Refresh are enabled
    // again, and Stop has nothing left to stop.
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());
    EXPECT_FALSE(test_access(window).stop_button()->isEnabled());
    EXPECT_FALSE(test_access(window.core()).media_info()) << "a failed connect comes before the probe";
}

TEST(MainWindowHandlers, ChoosingAMovieResetsSubtitlesToItsSidecar)
{
    QTemporaryDir folder;
    const QString film = folder.filePath("Film.mkv");
    const QString other = folder.filePath("Other.mp4");
    // Film gets both an .srt and a .vtt sidecar, so the checks below also show that the .srt is
    // the one picked. Other gets none.
    for (const QString& path : {film, folder.filePath("Film.srt"), folder.filePath("Film.vtt"), other})
        touch(path);
    const QString none_text = QString::fromUtf8("Optional \u2014 matching .srt files are detected automatically");

    MainWindow window(quiet());
    test_access(window).set_movie(film);
    EXPECT_EQ(test_access(window.core()).movie_path(), film);
    EXPECT_EQ(test_access(window).movie_label()->text(), "Film.mkv");
    EXPECT_EQ(test_access(window.core()).subtitle_path(), folder.filePath("Film.srt"));
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "Film.srt (auto-detected)");
    EXPECT_EQ(test_access(window).status_label()->text(), "Movie selected. Ready to cast.");

    // Clearing by hand reads "No subtitles", a different text from the one for a movie without a
    // sidecar, checked at the end.
    test_access(window).clear_subtitle();
    EXPECT_FALSE(test_access(window.core()).subtitle_path());
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "No subtitles");

    test_access(window).set_movie(film);  // the same movie again picks its sidecar up again
    EXPECT_EQ(test_access(window.core()).subtitle_path(), folder.filePath("Film.srt"));

    // Film.srt must not stay behind for a movie it does not belong to.
    test_access(window).set_movie(other);
    EXPECT_FALSE(test_access(window.core()).subtitle_path());
    EXPECT_EQ(test_access(window).subtitle_label()->text(), none_text);
    EXPECT_EQ(test_access(window).movie_label()->text(), "Other.mp4");
}

TEST(MainWindowHandlers, StopDuringAPreparationShowsStoppedAndLeavesTheChoices)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("Film.mp4");
    touch(movie);
    MainWindow window(quiet());
    ModalCatcher catcher(&window);
    test_access(window.core()).set_devices({den});
    test_access(window).set_movie(movie);
    test_access(window).start_casting();
    ASSERT_TRUE(test_access(window).stop_button()->isEnabled()) << "Stop is there while a cast prepares";

    // Stops at once, without running the event loop first, so the preparation has not yet reported
    // to the window.
    test_access(window).stop_casting();
    EXPECT_EQ(test_access(window).status_label()->text(), "Stopped");
    EXPECT_FALSE(test_access(window).stop_button()->isEnabled());
    EXPECT_EQ(test_access(window).play_button()->text(), "Play");
    EXPECT_FALSE(test_access(window).is_playing());
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());
    // The preparation it cancelled ends without a word.
    QTest::qWait(500);
    // Left uncancelled, the attempt would end in the box that AFailedPreparationReachesTheErrorBox
    // waits for.
    EXPECT_TRUE(catcher.boxes.empty());
    EXPECT_EQ(test_access(window).status_label()->text(), "Stopped");
    EXPECT_EQ(test_access(window.core()).movie_path(), movie);
}

TEST(MainWindowHandlers, WithoutAnyDurationASliderReleaseDoesNothing)
{
    MainWindow window(quiet());
    // With a duration of 0 a slider position stands for no time in the movie. The release must end
    // the drag and leave the slider and the status as they were.
    test_access(window).progress()->setValue(250);
    test_access(window).drag_started();
    EXPECT_TRUE(test_access(window).user_dragging());
    test_access(window).drag_finished();
    EXPECT_FALSE(test_access(window).user_dragging());
    EXPECT_EQ(window.core().state().duration, Seconds(0.0));
    EXPECT_EQ(test_access(window).progress()->value(), 250);
    EXPECT_EQ(test_access(window).status_label()->text(), "Ready");
}

TEST(MainWindowHandlers, AConversionEndedForWantOfSpaceIsToldOnceNamingItsFolder)
{
    QTemporaryDir tools, temp;
    ASSERT_TRUE(tools.isValid() && temp.isValid());
    ASSERT_TRUE(testing::write_fake_ffmpeg(tools.path()));
    // The environment belongs to the whole process, so the old values are kept and put back for
    // the tests that follow.
    const QByteArray saved_path = qgetenv("PATH"), saved_temp = qgetenv("TMPDIR");
    // The fake's folder goes first, so it is found before an installed ffmpeg.
    qputenv("PATH", tools.path().toUtf8() + ':' + saved_path);
    qputenv("TMPDIR", temp.path().toUtf8());
    {
        // The inner block destroys the window, and the transcoder with it, before the environment
        // is restored.
        MainWindow window(quiet());
        ModalCatcher boxes(&window);
        FreeSpacePolicy policy;
        // Free space is looked at every 50 ms, so the drop is noticed soon.
        policy.interval = std::chrono::milliseconds(50);
        // Shared with the policy's function, which may outlive this scope, and atomic because that
        // function may be called from another thread.
        auto low = std::make_shared<std::atomic<bool>>(false);
        policy.free_bytes = [low](const QString&) -> std::optional<std::uint64_t> {
            // Shifting by 20 turns MiB into bytes: 8000 becomes 8,388,608,000 and 100 becomes
            // 104,857,600. The cast comes before the shift because the larger value does not fit
            // in 32 bits.
            return std::uint64_t(*low ? 100 : 8000) << 20;
        };
        // Set before start, while the flag still reports plenty of space, so the conversion can
        // begin.
        test_access(window.core()).transcoder()->set_free_space_policy(policy);
        // This movie need not exist, as the fake ffmpeg never opens its input.
        test_access(window.core()).transcoder()->start(QStringLiteral("/movies/film.mkv"));
        // Read while the conversion is running, to compare with the folder named in the message.
        const QString folder = test_access(window.core()).transcoder()->output_directory();
        *low = true;

        // Up to 60 waits of 100 ms, 6 seconds in all, each running the event loop so that the
        // notice can get through.
        for (int i = 0; i < 60 && boxes.boxes.empty(); ++i)
            QTest::qWait(100);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Reelhome"));
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(boxes.boxes[0].text.contains(folder)) << boxes.boxes[0].text.toStdString();
        // Where to make room, in this system's words.
        const QString advice = this_systems_space_advice == SpaceAdvice::environment_variable
                                   ? QStringLiteral("TMPDIR")
                                   : QStringLiteral("General → Storage");
        EXPECT_TRUE(boxes.boxes[0].text.contains(advice)) << boxes.boxes[0].text.toStdString();
        EXPECT_EQ(test_access(window).status_label()->text(),
                  QStringLiteral("Live conversion stopped: the disk is almost full"));
        // Space stays low for another 2.2 seconds, many times the 50 ms interval, which gives a
        // repeated notice time to show up.
        QTest::qWait(2200);
        EXPECT_EQ(boxes.boxes.size(), 1u) << "told more than once";
    }
    qputenv("PATH", saved_path);
    qputenv("TMPDIR", saved_temp);
}

}  // namespace
}  // namespace reelhome
