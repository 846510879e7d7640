#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "shared_window.h"
#include "support/journey_support.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

// Each case has a window of its own in a temporary location of its own, so
// that what the close leaves behind is all there is to see.
class ShutdownJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        _temp = journey.scratch_directory(QStringLiteral("shutdown-") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        _scoped_temp = std::make_unique<ScopedTempDirectory>(_temp);
        _window = std::make_unique<MainWindow>(MainWindow::StartupOptions{false});
        journey.watch_boxes_of(_window.get());
        _window->show();
        const std::vector<CastDevice> found =
            test_access(_window->core()).cast_service()->discover(std::chrono::seconds(2));
        test_access(_window->core()).set_devices(QList<CastDevice>(found.begin(), found.end()));
        ASSERT_EQ(found.size(), 2u);
    }

    void TearDown() override
    {
        _window.reset();
        _scoped_temp.reset();
        journey.watch_shared_window();
    }

    // The close as the program does it: the close event, then the window
    // goes once the event loop has ended.
    void close_and_destroy()
    {
        _window->close();
        pump_events(50ms);
        _window.reset();
    }

    SharedJourney& journey = SharedJourney::get();
    QString _temp;
    std::unique_ptr<ScopedTempDirectory> _scoped_temp;
    std::unique_ptr<MainWindow> _window;
};

TEST_F(ShutdownJourney, ClosingWhileAConversionPlaysLeavesNoFfmpegAndNoTemporaryFolder)
{
    ASSERT_EQ(cast_in(*_window, journey.movie(QStringLiteral("slow.mkv"))),
              QStringLiteral("Playing \u2014 Live conversion"));
    ASSERT_FALSE(descendant_processes(QStringLiteral("ffmpeg")).empty());
    ASSERT_EQ(reelhome_entries(_temp).size(), 2) << reelhome_entries(_temp).join(' ').toStdString();

    _window->close();
    EXPECT_TRUE(descendant_processes(QStringLiteral("ffmpeg")).empty());
    EXPECT_EQ(reelhome_entries(_temp), QStringList{});
    close_and_destroy();
    EXPECT_EQ(reelhome_entries(_temp), QStringList{});
    EXPECT_TRUE(journey.boxes().empty());
}

TEST_F(ShutdownJourney, ClosingDuringAPreparationLeavesNoFfmpegAndNoTemporaryFolder)
{
    test_access(*_window).set_movie(journey.movie(QStringLiteral("slow.mkv")));
    test_access(*_window).cast_button()->click();
    // Close as soon as ffmpeg runs for this preparation (the encoder listing
    // or the conversion itself), long before its first segment.
    ASSERT_TRUE(wait_until([] { return !descendant_processes(QStringLiteral("ffmpeg")).empty(); }, 20s));
    ASSERT_EQ(test_access(*_window).status_label()->text(), QStringLiteral("Preparing the movie\u2026"));

    close_and_destroy();
    EXPECT_TRUE(descendant_processes(QStringLiteral("ffmpeg")).empty());
    EXPECT_EQ(reelhome_entries(_temp), QStringList{});
    // A preparation cut short by the close reports nothing.
    pump_events(300ms);
    EXPECT_TRUE(journey.boxes().empty());
}

}  // namespace
}  // namespace reelhome::testing
