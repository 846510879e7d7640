/*
 * Drives the main window as a user would, with keys, clicks, drops and file dialogs, and reads the
 * results from its widgets and core through test_access. A file dialog blocks the call that opens
 * it, so a FileDialogCatcher has to exist before that call; it works from a timer inside the
 * dialog's own event loop. Message boxes are recorded by a ModalCatcher in the same spirit. The
 * last tests measure a dialog's colours from a picture of it and ask Qt's accessibility interfaces
 * what an assistive tool would be told.
 */
#include "app/main_window_test_access.h"

#include "app/elided_label.h"
#include "modal_catcher.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include "cast/cast_service.h"
#include "server/local_media_server.h"
#include "transcoder/hls_transcoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

namespace reelhome {
namespace {

MainWindow::StartupOptions quiet()
{
    return {.first_discovery = false};
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only subtitle files get cues: ffprobe reads cues in a "movie" as a
    // subtitle stream, which the window's look would then offer.
    if (path.endsWith(".srt") || path.endsWith(".vtt"))
        file.write("1\n00:00:01,000 --> 00:00:02,000\nHi\n");
}

// Runs `with_dialog` on the next file dialog that opens, then cancels it.
class FileDialogCatcher {
public:
    // Looks for a dialog every 5 ms. The timer still fires while the dialog blocks its caller,
    // because the dialog runs an event loop of its own.
    explicit FileDialogCatcher(std::function<void(QFileDialog&)> with_dialog)
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this, with_dialog] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // No modal widget, or one of another kind, means trying again at the next tick.
            if (!dialog)
                return;
            // Stopped before the callback runs: a callback that waits runs the event loop, and
            // another tick would then enter here a second time for the same dialog.
            _timer.stop();
            captions.push_back(dialog->windowTitle());
            with_dialog(*dialog);
            // Cancelling closes the dialog and lets the blocked call return.
            dialog->reject();
        });
        _timer.start();
    }
    // One entry for each dialog caught, so a size of 1 proves that a dialog really opened.
    std::vector<QString> captions;

private:
    // A member, so the timer and its connection go away with the catcher and the lambda cannot run
    // on a destroyed object.
    QTimer _timer;
};

TEST(MainWindowKeys, ShortcutsClickTheirButtonsWhereverTheFocusIs)
{
    MainWindow window(quiet());
    window.show();
    QApplication::setActiveWindow(&window);
    // Shortcuts work in the active window, so the keys wait until this one is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The spies count clicked signals, which shows that a key acts through its button rather than
    // past it.
    QSignalSpy play(test_access(window).play_button(), &QPushButton::clicked);
    QSignalSpy back(test_access(window).back_button(), &QPushButton::clicked);
    QSignalSpy forward(test_access(window).forward_button(), &QPushButton::clicked);
    QSignalSpy refresh(test_access(window).refresh_button(), &QPushButton::clicked);

    // Six places for the focus: three buttons, both sliders and the window itself. After the loop
    // Play and Back have 6 clicks each and Forward has 12.
    for (QWidget* focus : std::initializer_list<QWidget*>{
             test_access(window).refresh_button(), test_access(window).play_button(), test_access(window).back_button(),
             test_access(window).progress(), test_access(window).volume(), &window}) {
        SCOPED_TRACE(focus->metaObject()->className() + std::string(" ") + focus->objectName().toStdString());
        const auto before = std::make_tuple(play.count(), back.count(), forward.count());
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Space);
        QTest::keyClick(focus, Qt::Key_Left);
        QTest::keyClick(focus, Qt::Key_Right);
        // Right is pressed twice and Left once, so keys swapped by mistake would give the wrong
        // counts.
        QTest::keyClick(focus, Qt::Key_Right);
        EXPECT_EQ(std::make_tuple(play.count(), back.count(), forward.count()),
                  std::make_tuple(std::get<0>(before) + 1, std::get<1>(before) + 1, std::get<2>(before) + 2));
        // A focused button is not pressed as well, a focused slider not moved.
        EXPECT_EQ(refresh.count(), 0);
        EXPECT_EQ(test_access(window).progress()->value(), 0);
        EXPECT_EQ(test_access(window).volume()->value(), 50);
    }

    // A held key repeats; the TV should not get one jump per repeat.
    QTest::keyPress(test_access(window).progress(), Qt::Key_Right);
    // The final true marks the event as an auto-repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(test_access(window).progress(), &repeat);
    QTest::keyRelease(test_access(window).progress(), Qt::Key_Right);
    // 12 clicks from the loop and 1 from the first press; the repeat adds none.
    EXPECT_EQ(forward.count(), 13);

    // The device list keeps its own keys.
    test_access(window).device_combo()->addItem("Other TV");
    test_access(window).device_combo()->setFocus();
    const int plays = play.count();
    QTest::keyClick(test_access(window).device_combo(), Qt::Key_Down);
    // Down moves from entry 0 to the one just added, so the key still chooses in the list.
    EXPECT_EQ(test_access(window).device_combo()->currentIndex(), 1);
    QTest::keyClick(test_access(window).device_combo(), Qt::Key_Left);
    QTest::keyClick(test_access(window).device_combo(), Qt::Key_Right);
    EXPECT_EQ(play.count(), plays);
    // Still the 6 from the loop: Left in the list did not reach the Back button.
    EXPECT_EQ(back.count(), 6);

    // A disabled button's shortcut does nothing, as its click would.
    test_access(window).play_button()->setEnabled(false);
    // Sent to the volume slider and not to the button, so it is the shortcut that is being tested.
    QTest::keyClick(test_access(window).volume(), Qt::Key_Space);
    EXPECT_EQ(play.count(), plays);
}

TEST(MainWindowKeys, CtrlOChoosesAMovieAndCtrlQClosesTheWindow)
{
    MainWindow window(quiet());
    window.show();
    // Does nothing with the dialog but note its title and cancel it. It is created first because
    // the key press below returns only once the dialog has closed.
    FileDialogCatcher catcher([](QFileDialog&) {});
    // Also from the device list, which keeps only the keys it chooses with.
    QTest::keyClick(test_access(window).device_combo(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(catcher.captions.size(), 1u);
    EXPECT_EQ(catcher.captions[0], "Choose a movie");

    QTest::keyClick(test_access(window).progress(), Qt::Key_Q, Qt::ControlModifier);
    // The window may close only after the key press has returned, so the event loop gets up to 2
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
    EXPECT_FALSE(test_access(window.core()).poll_timer().isActive()) << "closed the normal way";
    // Closing has also shut down the media server, whose port() then throws.
    EXPECT_THROW(test_access(window.core()).media_server()->port(), std::runtime_error);
}

TEST(MainWindowKeys, TooltipsNameTheShortcuts)
{
    MainWindow window(quiet());
    // Only the key's name is looked for, which leaves the rest of the wording free to change.
    EXPECT_TRUE(test_access(window).play_button()->toolTip().contains("Space"))
        << test_access(window).play_button()->toolTip().toStdString();
    EXPECT_TRUE(test_access(window).back_button()->toolTip().contains("Left"));
    EXPECT_TRUE(test_access(window).forward_button()->toolTip().contains("Right"));
    EXPECT_TRUE(test_access(window).movie_button()->toolTip().contains("Ctrl+O"));
}

TEST(MainWindowKeys, ShortcutsWorkRightAfterAClickOnCast)
{
    QTemporaryDir folder;
    touch(folder.filePath("Film.mp4"));
    MainWindow window(quiet());
    ModalCatcher boxes(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    test_access(window.core()).set_devices({CastDevice{"Den", "Google Cast", "0f1e2d3c", "192.0.2.10"}});
    test_access(window).set_movie(folder.filePath("Film.mp4"));
    QSignalSpy play(test_access(window).play_button(), &QPushButton::clicked);

    // A real click gives the Cast button the focus, and the cast then disables it. The focus moves
    // elsewhere or is lost, and Space has to work either way.
    QTest::mouseClick(test_access(window).cast_button(), Qt::LeftButton);
    ASSERT_FALSE(test_access(window).cast_button()->isEnabled());
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget the key goes to the window itself.
    QTest::keyClick(focus ? focus : &window, Qt::Key_Space);
    EXPECT_EQ(play.count(), 1) << (focus ? focus->metaObject()->className() : "no focus");
    // Waits for the attempt to end in its box while the catcher is still there to record it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 10000));
}

// Plays out a whole drag: the drop is sent only if the window accepted the drag on entering, and
// the result is true only if it accepted both. The events merely point to the data, which
// therefore has to live until the drop has been handled.
bool drop(MainWindow& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &dropped);
    return dropped.isAccepted();
}

TEST(MainWindowDrops, MoviesAndSubtitleFilesAreTakenOtherFilesRefused)
{
    QTemporaryDir folder;
    // The capitals in "Film.MKV" show that the extension is recognised whatever its case.
    for (const char* name : {"Film.MKV", "Film.srt", "Other.vtt", "notes.txt", "more.srt", "Second.mp4"})
        touch(folder.filePath(name));
    QDir(folder.path()).mkdir("folder.mp4");
    MainWindow window(quiet());
    ModalCatcher boxes(&window);

    ASSERT_TRUE(drop(window, {QUrl::fromLocalFile(folder.filePath("Film.MKV"))}));
    EXPECT_EQ(test_access(window.core()).movie_path(), folder.filePath("Film.MKV"));
    EXPECT_EQ(test_access(window.core()).subtitle_path(), folder.filePath("Film.srt")) << "the sidecar comes along";
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "Film.srt (auto-detected)");
    EXPECT_EQ(test_access(window).status_label()->text(), "Movie selected. Ready to cast.");

    // A dropped subtitle file replaces the detected one, loses the "(auto-detected)" note and
    // leaves the movie alone.
    ASSERT_TRUE(drop(window, {QUrl::fromLocalFile(folder.filePath("Other.vtt"))}));
    EXPECT_EQ(test_access(window.core()).subtitle_path(), folder.filePath("Other.vtt"));
    EXPECT_EQ(test_access(window).subtitle_label()->text(), "Other.vtt");
    EXPECT_EQ(test_access(window.core()).movie_path(), folder.filePath("Film.MKV"));

    // In turn: a wrong extension, a directory named like a movie, a missing file, a web address, a
    // subtitle file mixed with a movie, and no files.
    const QList<QList<QUrl>> refused{
        {QUrl::fromLocalFile(folder.filePath("notes.txt"))},
        {QUrl::fromLocalFile(folder.filePath("folder.mp4"))},
        {QUrl::fromLocalFile(folder.filePath("missing.mp4"))},
        {QUrl("https://example.com/film.mp4")},
        {QUrl::fromLocalFile(folder.filePath("more.srt")), QUrl::fromLocalFile(folder.filePath("Film.MKV"))},
        {},
    };
    for (const QList<QUrl>& urls : refused)
        EXPECT_FALSE(drop(window, urls)) << (urls.isEmpty() ? "no files" : urls[0].toString().toStdString());
    // The refused drops changed nothing, not even the one that held a valid subtitle file.
    EXPECT_EQ(test_access(window.core()).subtitle_path(), folder.filePath("Other.vtt"));

    // Several movies dropped together are queued in the order given.
    ASSERT_TRUE(drop(window, {QUrl::fromLocalFile(folder.filePath("Second.mp4")),
                              QUrl::fromLocalFile(folder.filePath("Film.MKV"))}));
    EXPECT_EQ(test_access(window.core()).queue(),
              QStringList({folder.filePath("Second.mp4"), folder.filePath("Film.MKV")}));
    // The queue holds both movies, while the list of what comes next shows one fewer.
    EXPECT_EQ(test_access(window).up_next()->count(), 1);
    // Gives a box that is still waiting to be shown the chance to open before checking that there
    // is none.
    QApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(MainWindowNames, LongNamesAreShortenedInTheMiddleAndTheWindowKeepsItsWidth)
{
    QTemporaryDir folder;
    // The 200 letters in the middle make the name far too wide for the window, while its two ends
    // stay recognisable.
    const QString name = "The.Very.Long.Name.Of.A.Movie." + QString(200, 'x') + ".2160p.Remux.mkv";
    const QString subtitles = "Subtitles." + QString(200, 'y') + ".forced.srt";
    touch(folder.filePath(name));
    touch(folder.filePath(subtitles));
    MainWindow window(quiet());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Measured before any name is set, as the width the window has to keep.
    const int width = window.width();

    test_access(window).set_movie(folder.filePath(name));
    test_access(window).set_subtitle(folder.filePath(subtitles));
    QApplication::processEvents();
    EXPECT_EQ(window.width(), width);
    // The minimum width must not grow either, or the layout could force the window wider later.
    EXPECT_LE(window.minimumSizeHint().width(), width);
    for (QLabel* label : {test_access(window).movie_label(), test_access(window).subtitle_label()}) {
        const QString full = label == test_access(window).movie_label() ? name : subtitles;
        // The label's text and tooltip keep the full name; only what it draws is shortened.
        EXPECT_EQ(label->text(), full);
        EXPECT_EQ(label->toolTip(), full);
        EXPECT_LE(label->geometry().right(), window.centralWidget()->width());
        const QString shown = qobject_cast<ElidedLabel*>(label)->shown_text();
        // Stops here without an ellipsis, because the part after it would then be empty, and any
        // name ends with an empty string.
        ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // What stands before the ellipsis must begin the full name, and what stands after it must
        // end the name.
        EXPECT_TRUE(full.startsWith(shown.section(QChar(0x2026), 0, 0)));
        EXPECT_TRUE(full.endsWith(shown.section(QChar(0x2026), 1)));
        EXPECT_TRUE(shown.endsWith(label == test_access(window).movie_label() ? ".mkv" : ".srt"));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    }

    // A short name is shown whole.
    touch(folder.filePath("Short.mp4"));
    test_access(window).set_movie(folder.filePath("Short.mp4"));
    EXPECT_EQ(qobject_cast<ElidedLabel*>(test_access(window).movie_label())->shown_text(), "Short.mp4");
}

// WCAG's contrast ratio of two colours.
double contrast(QRgb a, QRgb b)
{
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has luminance 1 and black 0, which gives 1.05 / 0.05 =
        // 21, the highest ratio possible.
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the lighter colour first makes the order of the arguments irrelevant. Equal colours
    // give 1, and the added 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of text in `area` of a picture: its most common colour is the
// background, the pixel farthest from it the core of a letter.
double text_contrast(const QImage& picture, const QRect& area)
{
    std::map<QRgb, int> counts;
    // Cut to the picture, so no pixel outside it is read.
    const QRect inside = area.intersected(picture.rect());
    // Alpha is forced to opaque while counting, so pixels that differ only in it count as one
    // colour.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000];
    // An area wholly outside the picture gives 0, which fails the 4.5 the dialog test asks for.
    if (counts.empty())
        return 0;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // 1 is the ratio of a colour to itself, and so the result for an area of one colour.
    double best = 1;
    for (const auto& [colour, count] : counts)
        best = std::max(best, contrast(colour, background));
    return best;
}

TEST(MainWindowDialogs, FileDialogTextStandsOutFromItsBackground)
{
    QTemporaryDir folder;
    touch(folder.filePath("Film.mp4"));
    for (const char* name : {"Alpha.srt", "Beta.vtt", "Gamma.srt"})
        touch(folder.filePath(name));
    MainWindow window(quiet());
    window.show();
    test_access(window).set_movie(folder.filePath("Film.mp4"));

    // Counts the texts measured, because the loops below would pass without testing anything if
    // they found no labels and no rows.
    int checked = 0;
    // Runs while choose_subtitle is blocked in its dialog. A failed ASSERT_TRUE leaves only this
    // lambda, after which the dialog is still cancelled.
    FileDialogCatcher catcher([&](QFileDialog& dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QAbstractItemView* files = nullptr;
        // The dialog has several item views. The files are in the one named "listView" or
        // "treeView", whichever is visible.
        for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
            if (view->isVisible() && (view->objectName() == "listView" || view->objectName() == "treeView"))
                files = view;
        }
        ASSERT_TRUE(files);
        // The file model reads the folder in the background, so the rows for the three subtitle
        // files may come some time after the dialog appears.
        ASSERT_TRUE(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) >= 3; }, 5000));
        QApplication::processEvents();
        const QImage picture = dialog.grab().toImage();

        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // Label positions are relative to their parents, but the picture covers the whole
            // dialog, so they are mapped to the dialog first.
            const QRect area(label->mapTo(&dialog, QPoint(0, 0)), label->size());
            EXPECT_GE(text_contrast(picture, area), 4.5) << label->text().toStdString();
            ++checked;
        }
        for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
            const QModelIndex index = files->model()->index(row, 0, files->rootIndex());
            // The name only, not the icon before it.
            QRect area = files->visualRect(index).adjusted(28, 0, 0, 0);
            // visualRect counts from the list's viewport, so the area is moved to where that
            // viewport lies in the picture.
            area.moveTopLeft(files->viewport()->mapTo(&dialog, area.topLeft()));
            EXPECT_GE(text_contrast(picture, area), 4.5) << index.data().toString().toStdString();
            ++checked;
        }
    });
    test_access(window).choose_subtitle();
    ASSERT_EQ(catcher.captions.size(), 1u);
    // Three file rows and two labels are enough to reach this.
    EXPECT_GE(checked, 5);
    EXPECT_EQ(test_access(window).subtitle_label()->text(),
              "Optional \u2014 matching .srt files are detected automatically")
        << "a cancelled dialog changes nothing";
}

TEST(MainWindowAccessibility, ControlsHaveNames)
{
    MainWindow window(quiet());
    const std::pair<QWidget*, const char*> named[] = {
        {test_access(window).progress(), "Position"},      {test_access(window).volume(), "Volume"},
        {test_access(window).cast_button(), "Cast movie"}, {test_access(window).play_button(), "Pause"},
        {test_access(window).back_button(), "\u221215 s"},
    };
    for (const auto& [widget, name] : named) {
        // Asks the interface an assistive tool would use. Qt answers with a button's own text when
        // no separate name was set, so both ways of naming count.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(name));
    }
}

// Both TVs are entries an assistive tool can walk, the chosen one is the
// list's value, and the list is named: by its accessible name where the
// platform reads it, by the heading that labels it on Linux.
TEST(MainWindowAccessibility, TheDeviceListShowsItsEntriesItsValueAndItsName)
{
    MainWindow window(quiet());
    CastDevice living;
    living.name = QStringLiteral("Living Room");
    living.model = QStringLiteral("Chromecast");
    // A copy that differs only in its name, so entries and value can be told apart by the name
    // alone.
    CastDevice bedroom = living;
    bedroom.name = QStringLiteral("Bedroom");
    test_access(window.core()).set_devices({living, bedroom});
    // The second entry is chosen, so a value that always gave the first would be noticed.
    test_access(window).device_combo()->setCurrentIndex(1);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(test_access(window).device_combo());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::ComboBox);
    EXPECT_EQ(list->text(QAccessible::Value), QString::fromUtf8("Bedroom \u2014 Chromecast"));
    QStringList entries;
    // The entries are not direct children of the combo box but lie one level down, in its popup
    // list, hence the two loops. A child without an interface is skipped.
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        for (int j = 0; child && j < child->childCount(); ++j)
            entries << child->child(j)->text(QAccessible::Name);
    }
    EXPECT_EQ(entries, (QStringList{QString::fromUtf8("Living Room \u2014 Chromecast"),
                                    QString::fromUtf8("Bedroom \u2014 Chromecast")}));
    ASSERT_TRUE(list->actionInterface());
    // This action lets a tool open the list without mouse or keyboard.
    EXPECT_TRUE(list->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));

    EXPECT_EQ(test_access(window).device_combo()->accessibleName(), QStringLiteral("Cast device"));
    QStringList labels;
    // Each relation is a pair of the related interface and its kind; here only those that label
    // the list are asked for.
    for (const auto& [label, relation] : list->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    EXPECT_TRUE(labels.contains(QStringLiteral("01  CHOOSE YOUR SCREEN"))) << labels.join(u'|').toStdString();
#ifndef Q_OS_UNIX
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Cast device"));
#endif
}

}  // namespace
}  // namespace reelhome
