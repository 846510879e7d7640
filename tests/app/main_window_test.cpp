#include "main_window_test_access.h"

#include "icon_loading.h"
#include "modal_catcher.h"
#include "resource_path.h"
#include "style_sheet.h"

#include "local_media_server.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

namespace reelhome {
namespace {

// No test window may look for devices on the real network.
MainWindow::StartupOptions quiet()
{
    return {.first_discovery = false};
}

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
    const QSize content = window.centralWidget()->minimumSizeHint();
    EXPECT_GE(window.minimumWidth(), content.width());
    EXPECT_GE(window.minimumHeight(), content.height());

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
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(window.palette().color(group, QPalette::Highlight), QColor("#ff7a16"));

    EXPECT_TRUE(test_access(window).timer()->isActive());
    EXPECT_EQ(test_access(window).timer()->interval(), 1000);
    EXPECT_TRUE(QDir(test_access(window).subtitle_root()).exists());
    EXPECT_TRUE(QFileInfo(test_access(window).subtitle_root()).fileName().startsWith("reelhome-subtitles-"));
    EXPECT_FALSE(test_access(window).movie_path());
    EXPECT_FALSE(test_access(window).transcoding());
    EXPECT_EQ(test_access(window).transcode_offset(), 0.0);
}

TEST(MainWindow, WithoutADeviceThePollChangesNothingAndPlayToggles)
{
    MainWindow window(quiet());
    test_access(window)._poll_status();
    EXPECT_EQ(test_access(window).current_label()->text(), "0:00");
    EXPECT_EQ(test_access(window).volume()->value(), 50);
    EXPECT_EQ(test_access(window).play_button()->text(), "Pause");

    // The first click sends play (the button already reads "Pause"), the
    // second pause.
    test_access(window).play_button()->click();
    EXPECT_EQ(test_access(window).play_button()->text(), "Pause");
    test_access(window).play_button()->click();
    EXPECT_EQ(test_access(window).play_button()->text(), "Play");
}

TEST(MainWindow, BrandMarkShowsTheIconOrFallsBackToTheLetterTile)
{
    {
        MainWindow window(quiet());
        auto* mark = window.findChild<QLabel*>("iconMark");
        ASSERT_NE(mark, nullptr) << "the icon asset should load from the source tree";
        EXPECT_FALSE(mark->pixmap().isNull());
        EXPECT_LE(mark->pixmap().width(), 58);
        EXPECT_LE(mark->pixmap().height(), 58);
        EXPECT_EQ(mark->size(), QSize(58, 58));
        EXPECT_EQ(window.findChild<QLabel*>("mark"), nullptr);
    }
    QTemporaryDir empty_root;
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
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(side, side));
    }

    QTemporaryDir empty_root;
    set_resource_root_override(empty_root.path());
    const QIcon missing = application_icon();
    set_resource_root_override(std::nullopt);
    EXPECT_TRUE(missing.isNull());
}

TEST(MainWindow, OutsideAPackageTheIconComesFromInsideTheProgram)
{
    // A test binary sits in the build tree, beside no installed assets.
    const QString icon = resource_path("assets/reelhome-icon-1024.png");
    EXPECT_EQ(icon, ":/reelhome/assets/reelhome-icon-1024.png");
    EXPECT_TRUE(QFileInfo(icon).isFile());
    EXPECT_EQ(QImage(icon).size(), QSize(1024, 1024));
    EXPECT_TRUE(QFileInfo(resource_root()).isAbsolute());
}

TEST(MainWindow, TaskSuccessIsEmittedOnAWorkerAndHandledOnTheGuiThread)
{
    MainWindow window(quiet());
    test_access(window).cast_button()->setEnabled(false);
    test_access(window).refresh_button()->setEnabled(false);
    QString emitting_thread;
    QObject::connect(
        test_access(window).signals().get(), &AppSignals::casting_done, test_access(window).signals().get(),
        [&] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            emitting_thread = QString::fromUtf8(name);
        },
        Qt::DirectConnection);

    test_access(window)._run<CastStartResult>(
        [] {
            return CastStartResult{QStringLiteral("Direct play"), 3725.5};
        },
        &AppSignals::casting_done);

    EXPECT_TRUE(QTest::qWaitFor([&] { return test_access(window).stop_button()->isEnabled(); }, 5000));
    EXPECT_TRUE(emitting_thread.startsWith("reelhome-")) << emitting_thread.toStdString();
    EXPECT_EQ(test_access(window).status_label()->text(), QString::fromUtf8("Playing \u2014 Direct play"));
    EXPECT_EQ(test_access(window).duration_label()->text(), "1:02:05");
    EXPECT_EQ(test_access(window).play_button()->text(), "Pause");
    EXPECT_TRUE(test_access(window).is_playing());
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    EXPECT_TRUE(test_access(window).refresh_button()->isEnabled());

    // A result without a mode or duration keeps the duration label.
    test_access(window)._on_casting_started(CastStartResult{std::nullopt, 0.0});
    EXPECT_EQ(test_access(window).status_label()->text(), QString::fromUtf8("Playing \u2014 Cast"));
    EXPECT_EQ(test_access(window).duration_label()->text(), "1:02:05");
}

TEST(MainWindow, EveryKindOfTaskFailureEndsInTheCriticalBox)
{
    const struct {
        const char* name;
        std::function<QList<CastDevice>()> task;
        const char* message;
    } cases[] = {
        {"message", []() -> QList<CastDevice> { throw std::runtime_error("No route to host"); }, "No route to host"},
        {"empty message", []() -> QList<CastDevice> { throw std::runtime_error(""); }, ""},
        {"not an exception class", []() -> QList<CastDevice> { throw 42; }, ""},
        {"non-ASCII message",
         []() -> QList<CastDevice> { throw std::runtime_error("Fichier illisible \xe2\x80\x94 \xc3\xa9"); },
         "Fichier illisible \u2014 \u00e9"},
    };
    for (const auto& c : cases) {
        MainWindow window(quiet());
        ModalCatcher catcher(&window);
        test_access(window).cast_button()->setEnabled(false);
        test_access(window).refresh_button()->setEnabled(false);

        test_access(window)._run<QList<CastDevice>>(c.task, &AppSignals::discovery_done);

        ASSERT_TRUE(QTest::qWaitFor([&] { return !catcher.boxes.empty(); }, 5000)) << c.name;
        EXPECT_EQ(catcher.boxes[0].title, "Reelhome") << c.name;
        EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical) << c.name;
        EXPECT_TRUE(catcher.boxes[0].parent_is_window) << c.name;
        EXPECT_EQ(test_access(window).status_label()->text(), "Could not start casting") << c.name;
        EXPECT_TRUE(test_access(window).cast_button()->isEnabled()) << c.name;
        EXPECT_TRUE(test_access(window).refresh_button()->isEnabled()) << c.name;
        EXPECT_EQ(test_access(window).device_combo()->itemText(0), QString::fromUtf8("Searching for TVs\u2026"));
    }
}

TEST(MainWindow, CloseStopsTheTimerServerAndRemovesTheSubtitleFolder)
{
    MainWindow window(quiet());
    window.show();
    const QString subtitles = test_access(window).subtitle_root();
    QFile leftover(QDir(subtitles).filePath("abc.vtt"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_GT(test_access(window).media_server()->port(), 0);

    EXPECT_TRUE(window.close());

    EXPECT_FALSE(test_access(window).timer()->isActive());
    EXPECT_FALSE(QFileInfo::exists(subtitles));
    EXPECT_THROW(test_access(window).media_server()->port(), std::runtime_error);
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindow, ACompletionAfterTheCloseReachesNothing)
{
    {
        MainWindow window(quiet());
        ModalCatcher catcher(&window);
        std::atomic<bool> release{false};
        test_access(window)._run<QList<CastDevice>>(
            [&]() -> QList<CastDevice> {
                while (!release)
                    QThread::msleep(5);
                throw std::runtime_error("late failure");
            },
            &AppSignals::discovery_done);
        window.close();
        release = true;
        QTest::qWait(100);
        EXPECT_TRUE(catcher.boxes.empty());
        EXPECT_NE(test_access(window).status_label()->text(), "Could not start casting");
    }
}

}  // namespace
}  // namespace reelhome
