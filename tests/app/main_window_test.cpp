/*
 * Builds real main windows with discovery at startup switched off and checks what their widgets
 * and their core hold, reaching private parts through test_access. State flows one way in the
 * drawing tests: a PlayerState is filled in by hand, passed to on_state(), and the labels, buttons
 * and sliders are read back. Message boxes open from the event loop, so tests that expect one must
 * let the loop run, with a ModalCatcher or their own code closing the box. The resource root
 * override is shared by the whole process, so a test that sets it must put it back before it ends.
 */
#include "app/main_window_test_access.h"

#include "app/icon_loading.h"
#include "app/resource_path.h"
#include "app/style_sheet.h"
#include "modal_catcher.h"

#include "cast/cast_platform.h"
#include "server/local_media_server.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>

namespace reelhome {
namespace {

// No test window may look for devices on the real network.
MainWindow::StartupOptions quiet()
{
    // Fields not named here keep their defaults; a test that needs more, such as a cast platform
    // of its own, changes the returned copy before building the window.
    return {.first_discovery = false};
}

// Searches the whole widget tree below the window and compares the full text, case and special
// characters included. Gives the first match, or null when no label has that text.
QLabel* label_with_text(const QWidget& window, const QString& text)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

TEST(MainWindow, StartsInItsInitialState)
{
    MainWindow window(quiet());
    EXPECT_EQ(window.windowTitle(), "Reelhome");
    // At least 800 x 700, and never so small that the rows overlap in the
    // fonts this machine has.
    EXPECT_GE(window.minimumWidth(), 800);
    EXPECT_GE(window.minimumHeight(), 700);
    // The layout's own minimum depends on the fonts, so it is asked for at run time: with a
    // content width of 850 the window's minimum must be at least 850, not just 800.
    const QSize content = window.centralWidget()->minimumSizeHint();
    EXPECT_GE(window.minimumWidth(), content.width());
    EXPECT_GE(window.minimumHeight(), content.height());

    // The object names matter as much as the texts, since style sheet rules can select widgets by
    // them. Stop is the one button that starts disabled, and the play button reads "Pause" before
    // anything has been cast.
    const struct {
        QPushButton* button;
        const char* text;
        const char* object_name;
        bool enabled;
    } buttons[] = {
        {test_access(window).refresh_button(), "Refresh", "secondary", true},
        {test_access(window).movie_button(), "Choose movie\u2026", "secondary", true},
        {test_access(window).subtitle_button(), "Choose subtitles\u2026", "secondary", true},
        {test_access(window).clear_subtitle_button(), "Clear", "ghost", true},
        {test_access(window).cast_button(), "Cast movie", "primary", true},
        {test_access(window).stop_button(), "Stop", "stop", false},
        {test_access(window).back_button(), "\u221215 s", "transport", true},
        {test_access(window).play_button(), "Pause", "transportPrimary", true},
        {test_access(window).forward_button(), "+30 s", "transport", true},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), QString::fromUtf8(b.text));
        EXPECT_EQ(b.button->objectName(), b.object_name) << b.text;
        EXPECT_EQ(b.button->isEnabled(), b.enabled) << b.text;
    }

    // An empty object name is an expectation too: the two time labels must carry none.
    const struct {
        QLabel* label;
        const char* text;
        const char* object_name;
    } labels[] = {
        {test_access(window).movie_label(), "No movie selected", "fileLabel"},
        {test_access(window).subtitle_label(), "Optional \u2014 matching .srt files are detected automatically",
         "fileLabel"},
        {test_access(window).status_label(), "Ready", "status"},
        {test_access(window).current_label(), "0:00", ""},
        {test_access(window).duration_label(), "0:00", ""},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->text(), QString::fromUtf8(l.text));
        EXPECT_EQ(l.label->objectName(), l.object_name) << l.text;
    }
    // Texts that are easy to mistype and that no field points at.
    for (const char* text : {"Same Wi\u2011Fi required", "01  CHOOSE YOUR SCREEN", "02  ADD MEDIA", "NOW PLAYING",
                             "PRIVATE & LOCAL", "Volume"})
        EXPECT_NE(label_with_text(window, QString::fromUtf8(text)), nullptr) << text;
    EXPECT_EQ(label_with_text(window, "01  CHOOSE YOUR SCREEN")->objectName(), "sectionLabel");
    EXPECT_TRUE(label_with_text(window,
                                "Reelhome streams directly across your local network. Your movie "
                                "never leaves your home.")
                    ->wordWrap());

    ASSERT_EQ(test_access(window).device_combo()->count(), 1);
    EXPECT_EQ(test_access(window).device_combo()->itemText(0), QString::fromUtf8("Searching for TVs\u2026"));
    EXPECT_EQ(test_access(window).progress()->minimum(), 0);
    EXPECT_EQ(test_access(window).progress()->maximum(), 1000);
    EXPECT_EQ(test_access(window).progress()->value(), 0);
    EXPECT_EQ(test_access(window).volume()->minimum(), 0);
    EXPECT_EQ(test_access(window).volume()->maximum(), 100);
    EXPECT_EQ(test_access(window).volume()->value(), 50);
    EXPECT_EQ(test_access(window).volume()->maximumWidth(), 180);

    EXPECT_EQ(window.centralWidget()->objectName(), "root");
    EXPECT_EQ(window.styleSheet(), window_style_sheet());
    EXPECT_TRUE(window.styleSheet().startsWith(
        "\n* { font-family: \"SF Pro Text\", \"Helvetica Neue\", sans-serif; font-size: 14px; }"));
    EXPECT_TRUE(window.styleSheet().endsWith("QMessageBox { background: #15171b; }\n"));
    // A palette keeps separate colours for active, inactive and disabled widgets, so a highlight
    // set for one group alone would fail here.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(window.palette().color(group, QPalette::Highlight), QColor("#ff7a16"));

    // The poll runs from the start, once a second, and not just from the first cast.
    EXPECT_TRUE(test_access(window.core()).poll_timer().isActive());
    EXPECT_EQ(test_access(window.core()).poll_timer().interval(), 1000);
    EXPECT_TRUE(QDir(test_access(window.core()).subtitle_root()).exists());
    EXPECT_TRUE(QFileInfo(test_access(window.core()).subtitle_root()).fileName().startsWith("reelhome-subtitles-"));
    EXPECT_FALSE(test_access(window.core()).movie_path());
    // Compares the state as a whole with a default one, so a field that starts out different fails
    // here without being named.
    EXPECT_EQ(window.core().state(), PlayerState{});
    EXPECT_FALSE(test_access(window.core()).request());
}

TEST(MainWindow, WithoutACastThePollAndPlayChangeNothing)
{
    MainWindow window(quiet());
    // Called directly, so the test need not wait a second for the timer to fire.
    window.core().poll_status();
    EXPECT_EQ(test_access(window).current_label()->text(), "0:00");
    EXPECT_EQ(test_access(window).volume()->value(), 50);
    const QString before = test_access(window).play_button()->text();

    // Nothing plays on any TV: Play must not claim that something does.
    test_access(window).play_button()->click();
    EXPECT_EQ(test_access(window).play_button()->text(), before);
    EXPECT_EQ(window.core().state().phase, PlayerPhase::idle);
    // The second click catches a button that merely toggles: one flip could go unnoticed in one
    // direction, two clicks check both.
    test_access(window).play_button()->click();
    EXPECT_EQ(test_access(window).play_button()->text(), before);
    EXPECT_EQ(window.core().state().phase, PlayerPhase::idle);
    EXPECT_FALSE(test_access(window).stop_button()->isEnabled()) << "nothing was cast to stop";
}

TEST(MainWindow, BrandMarkShowsTheIconOrFallsBackToTheLetterTile)
{
    {
        // The inner scope destroys this window before the resource root changes, so the two
        // windows do not overlap.
        MainWindow window(quiet());
        auto* mark = window.findChild<QLabel*>("iconMark");
        ASSERT_NE(mark, nullptr) << "the icon asset should load from the source tree";
        EXPECT_FALSE(mark->pixmap().isNull());
        // The picture may be smaller than its label, for instance when it is not square, but the
        // label itself must be exactly 58 x 58.
        EXPECT_LE(mark->pixmap().width(), 58);
        EXPECT_LE(mark->pixmap().height(), 58);
        EXPECT_EQ(mark->size(), QSize(58, 58));
        EXPECT_EQ(window.findChild<QLabel*>("mark"), nullptr);
    }
    QTemporaryDir empty_root;
    // An empty folder stands in for a root without assets. The override must be in place before
    // the window is built, because the mark is chosen during construction; it is lifted right
    // after, and the fallback must still be there.
    set_resource_root_override(empty_root.path());
    MainWindow window(quiet());
    set_resource_root_override(std::nullopt);
    auto* mark = window.findChild<QLabel*>("mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(), "R");
    EXPECT_EQ(mark->size(), QSize(58, 58));
    EXPECT_EQ(mark->alignment(), Qt::AlignCenter);
    EXPECT_EQ(window.findChild<QLabel*>("iconMark"), nullptr);
}

TEST(MainWindow, ApplicationIconDrawsFromTheAssetsOrIsEmptyWithoutThem)
{
    const QIcon icon = application_icon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 58, 512}) {
        SCOPED_TRACE(side);
        // QIcon::pixmap() may return less than was asked for, so equal sizes show that the icon
        // can fill even 512 x 512.
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(side, side));
    }

    QTemporaryDir empty_root;
    set_resource_root_override(empty_root.path());
    // Made while the override is in force. The result must be a null icon, not an icon that merely
    // draws nothing.
    const QIcon missing = application_icon();
    set_resource_root_override(std::nullopt);
    EXPECT_TRUE(missing.isNull());
}

TEST(MainWindow, OutsideAPackageTheIconComesFromInsideTheProgram)
{
    // A test binary sits in the build tree, beside no installed assets.
    const QString icon = resource_path("assets/reelhome-icon-1024.png");
    // The ":/" prefix is Qt's resource system, so the file is read from data linked into the
    // binary and needs nothing on disk.
    EXPECT_EQ(icon, ":/reelhome/assets/reelhome-icon-1024.png");
    EXPECT_TRUE(QFileInfo(icon).isFile());
    EXPECT_EQ(QImage(icon).size(), QSize(1024, 1024));
    EXPECT_TRUE(QFileInfo(resource_root()).isAbsolute());
}

// Gives a state with the phase and a device name and defaults elsewhere. The name shows up in
// texts such as "Lost the connection to Den".
PlayerState in_phase(PlayerPhase phase)
{
    PlayerState state;
    state.phase = phase;
    state.device_name = QStringLiteral("Den");
    return state;
}

TEST(MainWindow, DrawsEachStateOfTheCore)
{
    // Each row: the state the core reports after a cast began, and what the
    // window then shows.
    PlayerState direct = in_phase(PlayerPhase::playing);
    direct.mode = CastMode::direct;
    // The half second checks that times are cut, not rounded: 3725.5 s is 1 h, 2 min and 5.5 s,
    // drawn as "1:02:05" and not "1:02:06".
    direct.duration = Seconds(3725.5);
    PlayerState live = direct;
    live.mode = CastMode::live;
    // Copied from the live state, so it keeps the mode and duration while the phase goes back to
    // preparing. The restart time is what turns the status into "Restarting stream at 1:02:05",
    // and the held controls are why its row expects a disabled play button.
    PlayerState restart = live;
    restart.phase = PlayerPhase::preparing;
    restart.restart_at = Seconds(3725);
    restart.controls_held = true;
    PlayerState finished = in_phase(PlayerPhase::ended);
    finished.ending = CastEnding::finished;
    PlayerState lost = in_phase(PlayerPhase::ended);
    lost.ending = CastEnding::connection_lost;
    // Some rows expect widgets to be left alone. "paused" keeps the status and the disabled Cast
    // button set up before the state was drawn. Only "stopped" disables Stop; after "finished" and
    // "connection lost" Stop stays usable and Cast stays disabled.
    const struct {
        const char* name;
        PlayerState state;
        const char* status;
        const char* play;
        bool stop_enabled;
        bool cast_enabled;
        bool play_enabled;
    } rows[] = {
        {"direct play", direct, "Playing \u2014 Direct play", "Pause", true, true, true},
        {"live conversion", live, "Playing \u2014 Live conversion", "Pause", true, true, true},
        {"paused", in_phase(PlayerPhase::paused), "Preparing the movie\u2026", "Play", true, false, true},
        {"a restart", restart, "Restarting stream at 1:02:05\u2026", "Pause", true, false, false},
        {"stopped", in_phase(PlayerPhase::stopped), "Stopped", "Play", false, true, true},
        {"finished", finished, "Finished", "Play", true, false, true},
        {"connection lost", lost, "Lost the connection to Den", "Play", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MainWindow window(quiet());
        ModalCatcher catcher(&window);
        // Puts the widgets where a starting cast leaves them. Without this, Cast would be enabled
        // from the outset, and a row expecting it enabled would pass even if on_state() did
        // nothing.
        test_access(window).play_button()->setText("Pause");
        test_access(window).cast_button()->setEnabled(false);
        test_access(window).refresh_button()->setEnabled(false);
        test_access(window).status_label()->setText(QString::fromUtf8("Preparing the movie\u2026"));
        // Drawn first so that the row's state arrives as the next step of a running cast and not
        // as the window's first state.
        test_access(window).on_state(in_phase(PlayerPhase::preparing));
        test_access(window).on_state(row.state);
        EXPECT_EQ(test_access(window).status_label()->text(), QString::fromUtf8(row.status));
        EXPECT_EQ(test_access(window).play_button()->text(), row.play);
        // The button text alone does not decide this: during a restart it reads "Pause", yet the
        // window must not count as playing.
        EXPECT_EQ(test_access(window).is_playing(),
                  QString(row.play) == "Pause" && row.state.phase != PlayerPhase::preparing);
        EXPECT_EQ(test_access(window).stop_button()->isEnabled(), row.stop_enabled);
        EXPECT_EQ(test_access(window).cast_button()->isEnabled(), row.cast_enabled);
        EXPECT_EQ(test_access(window).play_button()->isEnabled(), row.play_enabled);
        if (row.state.phase == PlayerPhase::playing) {
            EXPECT_EQ(test_access(window).duration_label()->text(), "1:02:05");
        }
        EXPECT_TRUE(catcher.boxes.empty());
    }
}

TEST(MainWindow, WhatTheTvReportsIsDrawnOnlyOnceItHasReported)
{
    MainWindow window(quiet());
    // Position and volume are filled in but device_reported is still false, so the window must
    // keep its starting "0:00" and 50.
    PlayerState state = in_phase(PlayerPhase::playing);
    state.position = Seconds(620);
    state.duration = Seconds(7200);
    state.volume = 0.29;
    test_access(window).on_state(state);
    EXPECT_EQ(test_access(window).current_label()->text(), "0:00");
    EXPECT_EQ(test_access(window).volume()->value(), 50);

    state.device_reported = true;
    // The same numbers now count. 620 s is 10 min 20 s, and on the slider's scale of 1000 it is
    // 620 / 7200 * 1000 = 86.1, drawn as 86.
    test_access(window).on_state(state);
    EXPECT_EQ(test_access(window).current_label()->text(), "10:20");
    EXPECT_EQ(test_access(window).duration_label()->text(), "2:00:00");
    EXPECT_EQ(test_access(window).progress()->value(), 86);
    // 28 and not 29: the double 0.29 times 100 comes out just under 29, and the fraction is cut
    // off. Rounding in the window would change this value.
    EXPECT_EQ(test_access(window).volume()->value(), 28);

    // The person holds the position handle: the slider stays.
    test_access(window).drag_started();
    // Halfway through the movie the slider would move to 500. While it is held it stays at 86, but
    // the time label still follows the TV.
    state.position = Seconds(3600);
    test_access(window).on_state(state);
    EXPECT_EQ(test_access(window).progress()->value(), 86);
    EXPECT_EQ(test_access(window).current_label()->text(), "1:00:00");
}

TEST(MainWindow, EveryKindOfFailureEndsInTheCriticalBox)
{
    // The empty message is a case of its own: the box must still open, with an empty text, rather
    // than be skipped.
    const struct {
        const char* name;
        bool from_discovery;
        const char* message;
    } cases[] = {
        {"a cast", false, "No route to host"},
        {"a cast, no message", false, ""},
        {"a discovery", true, "mDNS is not available"},
        {"non-ASCII message", false, "Fichier illisible \u2014 \u00e9"},
    };
    for (const auto& c : cases) {
        MainWindow window(quiet());
        ModalCatcher catcher(&window);
        // Both are disabled by hand so that finding them enabled at the end shows that the failure
        // gave them back.
        test_access(window).cast_button()->setEnabled(false);
        test_access(window).refresh_button()->setEnabled(false);

        if (c.from_discovery) {
            // A discovery failure leaves the phase at its default and is told through the
            // discovery fields, with the count raised to 1 for the search that ended.
            PlayerState failed;
            failed.discoveries = 1;
            failed.discovery_failure = QString::fromUtf8(c.message);
            test_access(window).on_state(failed);
        } else {
            test_access(window).on_state(in_phase(PlayerPhase::preparing));
            PlayerState failed = in_phase(PlayerPhase::failed);
            failed.failure = QString::fromUtf8(c.message);
            test_access(window).on_state(failed);
            EXPECT_FALSE(test_access(window).stop_button()->isEnabled()) << c.name;
        }

        // The box does not hold the event loop: it is caught once the loop runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.boxes.empty(); }, 2000)) << c.name;
        // The catcher looks every 5 ms, so this leaves time for about ten more looks. A second box
        // for the same failure would be recorded and break the count below.
        QTest::qWait(50);
        ASSERT_EQ(catcher.boxes.size(), 1u) << c.name;
        EXPECT_EQ(catcher.boxes[0].title, "Reelhome") << c.name;
        EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical) << c.name;
        EXPECT_TRUE(catcher.boxes[0].parent_is_window) << c.name;
        EXPECT_EQ(test_access(window).status_label()->text(), "Could not start casting") << c.name;
        EXPECT_TRUE(test_access(window).cast_button()->isEnabled()) << c.name;
        EXPECT_TRUE(test_access(window).refresh_button()->isEnabled()) << c.name;
        // A failure, even of the discovery, leaves the placeholder entry in the list.
        EXPECT_EQ(test_access(window).device_combo()->itemText(0), QString::fromUtf8("Searching for TVs\u2026"));
    }
}

TEST(MainWindow, AnOpenMessageBoxHoldsNeitherTheWindowNorTheCoresPoll)
{
    // The person is at the TV, not at the computer: while a box waits for
    // them, the position, the end of the movie and the other front-ends
    // must go on.
    MainWindow window(quiet());
    int ticks = 0;
    // Counts the timer's own timeouts, which shows that the event loop still serves the core while
    // the box is open.
    QObject::connect(&test_access(window.core()).poll_timer(), &QTimer::timeout, [&ticks] { ++ticks; });
    PlayerState failed = in_phase(PlayerPhase::failed);
    failed.failure = QStringLiteral("The TV did not answer.");
    test_access(window).on_state(failed);
    // No ModalCatcher here: it would close the box within milliseconds, and the box has to stay
    // open for the wait that follows.
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 2000));
    // At one tick a second, 2300 ms holds the ticks at about 1000 and 2000 ms, with 300 ms to
    // spare for a slow machine.
    QTest::qWait(2300);
    EXPECT_GE(ticks, 2) << "the core's poll stood still behind the box";
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("The TV did not answer."));
    // Closed by hand, so that no modal box is left over when the window goes away.
    box->done(QMessageBox::Ok);
}

TEST(MainWindow, CloseStopsTheTimerServerAndRemovesTheSubtitleFolder)
{
    MainWindow window(quiet());
    window.show();
    const QString subtitles = test_access(window.core()).subtitle_root();
    // With a file inside, the folder cannot be removed by a plain rmdir; closing has to delete the
    // contents too.
    QFile leftover(QDir(subtitles).filePath("abc.vtt"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    // A port above 0 shows that the server was listening before the close, which gives the throw
    // checked below its meaning.
    EXPECT_GT(test_access(window.core()).media_server()->port(), 0);

    EXPECT_TRUE(window.close());

    // The window object outlives close(), so its core can still be asked. The server object is
    // still there as well, but port() must now throw.
    EXPECT_FALSE(test_access(window.core()).poll_timer().isActive());
    EXPECT_FALSE(QFileInfo::exists(subtitles));
    EXPECT_THROW(test_access(window.core()).media_server()->port(), std::runtime_error);
    EXPECT_FALSE(window.isVisible());
}

// Hands out nothing until the test lets it, then fails.
class HeldPlatform : public CastPlatform {
public:
    // Ignores the time limit and looks at the flag every 5 ms. It has to run on another thread
    // than the test: the flag is set after the click returns, so on the same thread the wait would
    // not end.
    DiscoveryResult discover(std::chrono::steady_clock::duration) override
    {
        while (!release)
            QThread::msleep(5);
        throw std::runtime_error("late failure");
    }
    // Written by the test and read by the discovering thread, hence atomic.
    std::atomic<bool> release{false};
};

TEST(MainWindow, ACompletionAfterTheCloseReachesNothing)
{
    auto platform = std::make_shared<HeldPlatform>();
    MainWindow::StartupOptions options = quiet();
    options.cast_platform = platform;
    MainWindow window(options);
    ModalCatcher catcher(&window);
    test_access(window).refresh_button()->click();
    // The order is the point: close() must return while discover() is still waiting, and the
    // failure is let loose only afterwards. Releasing first could deliver it to an open window.
    window.close();
    platform->release = true;
    // Runs the event loop long enough for a stray completion to arrive. If one got through, it
    // would show as a caught box or as the failure text in the status label.
    QTest::qWait(200);
    EXPECT_TRUE(catcher.boxes.empty());
    EXPECT_NE(test_access(window).status_label()->text(), "Could not start casting");
}

}  // namespace
}  // namespace reelhome
