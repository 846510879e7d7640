/*
 * Drives windows through casts that must be refused and checks the message box, the status line
 * and the buttons given back. The journey's catcher records the boxes. Tests that need a bare
 * device list or one of their own build a window without a start-up search and point the catcher
 * at it, while the subtitle test uses the shared window. Each new catcher starts with no boxes, so
 * counts and positions in the list belong to the test at hand.
 */
#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "shared_window.h"
#include "support/journey_support.h"
#include "support/simulated_tv.h"
#include "support/test_subtitles.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

// Boxes go to the shared window's catcher again when a test ends.
class RefusalJourney : public ::testing::Test {
protected:
    // Runs after the test body has returned, when a window local to the test is already destroyed.
    // The replacement catcher also drops the boxes recorded so far.
    void TearDown() override { journey.watch_shared_window(); }

    SharedJourney& journey = SharedJourney::get();
};

TEST_F(RefusalJourney, CastWithoutAMovieOrWithoutADeviceAsksForItFirst)
{
    // Declared before the window so that it is destroyed after it: TMPDIR changes back only once
    // the window is gone.
    ScopedTempDirectory temp(journey.scratch_directory(QStringLiteral("refusal-tmp")));
    MainWindow window(MainWindow::StartupOptions{false});
    journey.watch_boxes_of(&window);
    window.show();
    const QString status = test_access(window).status_label()->text();

    // First click: no movie, and the device list as the window started with it. Pumping events
    // afterwards gives the catcher time to take the box before the next click.
    test_access(window).cast_button()->click();
    pump_events(100ms);
    test_access(window.core()).set_devices({});
    ASSERT_EQ(test_access(window).device_combo()->itemText(0), QStringLiteral("No Cast devices found"));
    // The movie is still missing and now the list is known to be empty, yet the box must again ask
    // for the movie: that check comes before the one for a device.
    test_access(window).cast_button()->click();
    pump_events(100ms);
    test_access(window).set_movie(journey.movie(QStringLiteral("journey.mp4")));
    test_access(window).cast_button()->click();
    pump_events(100ms);

    // Has to stop the test on a mismatch, because the loop below indexes the boxes by the
    // positions of the expected list.
    ASSERT_EQ(journey.boxes().size(), 3u);
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("Choose a movie"), QStringLiteral("Select a movie file first.")},
        {QStringLiteral("Choose a movie"), QStringLiteral("Select a movie file first.")},
        {QStringLiteral("Choose a TV"), QStringLiteral("Refresh and select a Cast device first.")},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(journey.boxes()[i].title, expected[i].first);
        EXPECT_EQ(journey.boxes()[i].text, expected[i].second);
        EXPECT_EQ(journey.boxes()[i].icon, QMessageBox::Information);
        EXPECT_TRUE(journey.boxes()[i].parent_is_window);
    }
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    // This is the text left by choosing the movie, so the refusal that followed did not overwrite
    // it.
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Movie selected. Ready to cast."));
    EXPECT_NE(status, QStringLiteral("Preparing the movie\u2026"));
}

TEST_F(RefusalJourney, ASubtitleFileGoneBeforeTheCastReachesTheErrorBox)
{
    // The test deletes a subtitle file, so it works on a copy in its own folder and leaves the
    // shared journey.srt to the other tests.
    const QString folder = journey.scratch_directory(QStringLiteral("gone"));
    const QString movie = QDir(folder).filePath(QStringLiteral("gone.mp4"));
    const QString subtitles = QDir(folder).filePath(QStringLiteral("gone.srt"));
    ASSERT_TRUE(QFile::copy(journey.movie(QStringLiteral("journey.mp4")), movie));
    // Must exist before set_movie, since the window looks for a subtitle file of the same base
    // name when the movie is chosen.
    write_subtitles(subtitles);
    MainWindow& window = journey.window();
    test_access(window).set_movie(movie);
    ASSERT_EQ(test_access(window).subtitle_label()->text(), QStringLiteral("gone.srt (auto-detected)"));
    ASSERT_TRUE(QFile::remove(subtitles));
    // The wait below looks for one box more than this, not for a first box.
    const std::size_t boxes = journey.boxes().size();

    test_access(window).cast_button()->click();
    ASSERT_TRUE(wait_until([&] { return journey.boxes().size() > boxes; }, 30s));
    const ModalCatcher::Box& box = journey.boxes().back();
    EXPECT_EQ(box.title, QStringLiteral("Reelhome"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.parent_is_window);
    EXPECT_TRUE(box.text.contains(QStringLiteral("gone.srt"))) << box.text.toStdString();
    // The system's own reason has to reach the user along with the file name, not just a general
    // failure.
    EXPECT_TRUE(box.text.contains(QStringLiteral("No such file or directory"))) << box.text.toStdString();
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Could not start casting"));
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());
}

TEST_F(RefusalJourney, ATvThatLeftTheNetworkIsReportedAsNoLongerAvailable)
{
    ScopedTempDirectory temp(journey.scratch_directory(QStringLiteral("vanished-tmp")));
    MainWindow window(MainWindow::StartupOptions{false});
    journey.watch_boxes_of(&window);
    window.show();
    test_access(window).set_movie(journey.movie(QStringLiteral("journey.mp4")));

    // Held by pointer so that the test can end this TV in the middle, while the window still lists
    // it.
    auto attic = std::make_unique<SimulatedTv>(SimulatedTv::Config{.name = QStringLiteral("Attic")});
    // The window's list is filled from a search that saw the third TV...
    const std::vector<CastDevice> seen =
        test_access(window.core()).cast_service()->discover(std::chrono::milliseconds(2500));
    // Two TVs of the test network and the one made here.
    ASSERT_EQ(seen.size(), 3u);
    // The first entry becomes the selected one once the list is set, so the cast below goes to
    // this TV without touching the combo box.
    ASSERT_EQ(seen.front().name, QStringLiteral("Attic"));
    test_access(window.core()).set_devices(QList<CastDevice>(seen.begin(), seen.end()));
    ASSERT_EQ(test_access(window).device_combo()->currentText(), QStringLiteral("Attic \u2014 Chromecast"));

    // ...then the TV goes, and a later search that the list has not shown
    // yet no longer finds it.
    // mDNS takes a moment to forget a service that said goodbye.
    attic.reset();
    // Starts at the full count so that the loop runs at least once. Up to four searches of 2 s
    // follow, ending early at two TVs: results of 3, 3, 2 stop it after the third.
    std::size_t still_seen = 3;
    for (int round = 0; round < 4 && still_seen != 2; ++round)
        still_seen = test_access(window.core()).cast_service()->discover(std::chrono::seconds(2)).size();
    ASSERT_EQ(still_seen, 2u);

    // The list still shows the TV, so the click passes the check for a chosen device and the cast
    // itself has to fail.
    test_access(window).cast_button()->click();
    ASSERT_TRUE(wait_until([&] { return !journey.boxes().empty(); }, 10s));
    EXPECT_EQ(journey.boxes().front().title, QStringLiteral("Reelhome"));
    EXPECT_EQ(journey.boxes().front().text,
              QStringLiteral("This device is no longer available. Refresh the device list."));
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Could not start casting"));
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
}

}  // namespace
}  // namespace reelhome::testing
