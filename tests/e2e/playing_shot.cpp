// Casts an .mp4 and then an .mkv, each with its subtitles, to a simulated TV
// through the real window on a real display, jumps ahead in the second, and
// saves what the window shows while it plays. Run by playing_screenshot.sh.
#include "app/main_window_test_access.h"
#include "modal_catcher.h"
#include "shared_window.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/test_subtitles.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;

namespace {

// Returns the exit code, so main can report and leave in one statement.
int fail(const QString& what)
{
    std::fprintf(stderr, "playing_shot: %s\n", what.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Built before the argument count is checked, because QApplication takes Qt's own options,
    // such as -platform, out of argc and argv.
    QApplication application(argc, argv);
    if (argc != 2)
        return fail(QStringLiteral("usage: playing_shot OUTPUT.png"));
    const QString output = QString::fromLocal8Bit(argv[1]);
    // It searches for TVs: only in the private network, never the real one.
    if (qEnvironmentVariableIntValue("REELHOME_SIM_COUNT") < 1)
        return fail(QStringLiteral("run me through playing_screenshot.sh"));

    // Removed with its contents when main returns, on the failing paths too.
    QTemporaryDir movies;
    const QString mp4 = QDir(movies.path()).filePath(QStringLiteral("Big Night Out.mp4"));
    const QString mkv = QDir(movies.path()).filePath(QStringLiteral("Harbour Lights.mkv"));
    MovieMaker maker;
    MovieRecipe direct;
    direct.width = 640;
    direct.height = 360;
    direct.seconds = 95;
    maker.start(mp4, direct);
    // Starts from the direct recipe, so size and length stay the same; the AC-3 sound and the .mkv
    // file go with the live conversion expected below.
    MovieRecipe live = direct;
    live.audio_codec = QStringLiteral("ac3");
    live.french_sound = true;
    maker.start(mkv, live);
    // Subtitle files share the movie's base name; the second movie has two, told apart by .en and
    // .fr.
    write_subtitles(QDir(movies.path()).filePath(QStringLiteral("Big Night Out.srt")));
    write_subtitles(QDir(movies.path()).filePath(QStringLiteral("Harbour Lights.en.srt")));
    write_subtitles(QDir(movies.path()).filePath(QStringLiteral("Harbour Lights.fr.srt")));
    // Both movies must be complete before the window opens them.
    maker.wait_all();

    MainWindow window;
    ModalCatcher boxes(&window);
    window.resize(900, 900);
    window.show();
    // A listed TV alone is not enough: the refresh button must be enabled again as well.
    if (!wait_until(
            [&] {
                return !window.core().state().devices.isEmpty() && test_access(window).refresh_button()->isEnabled();
            },
            30s))
        return fail(QStringLiteral("no TV found"));
    std::printf("%s\n", test_access(window).status_label()->text().toUtf8().constData());

    // cast_in returns the status it ended with, and any text but this one ends the run with that
    // status as the message.
    if (cast_in(window, mp4) != QStringLiteral("Playing \u2014 Direct play"))
        return fail(test_access(window).status_label()->text());
    // Keeps the event loop running, so playback moves on and the printed position is not that of
    // the first moment.
    pump_events(2500ms);
    std::printf("%s: %s, %s / %s\n", qPrintable(test_access(window).movie_label()->text()),
                qPrintable(test_access(window).status_label()->text()),
                qPrintable(test_access(window).current_label()->text()),
                qPrintable(test_access(window).duration_label()->text()));

    if (cast_in(window, mkv) != QStringLiteral("Playing \u2014 Live conversion"))
        return fail(test_access(window).status_label()->text());
    test_access(window).forward_button()->click();
    // The click replaces this same text with the restart message at once, so the wait ends when
    // the new stream plays and not on the old status.
    if (!wait_until(
            [&] {
                return test_access(window).status_label()->text() == QStringLiteral("Playing \u2014 Live conversion");
            },
            60s))
        return fail(test_access(window).status_label()->text());
    pump_events(2500ms);
    std::printf("%s: %s, %s / %s\n", qPrintable(test_access(window).movie_label()->text()),
                qPrintable(test_access(window).status_label()->text()),
                qPrintable(test_access(window).current_label()->text()),
                qPrintable(test_access(window).duration_label()->text()));
    // A message box that appeared at some point during the casts fails the run, with the first
    // one's text as the reason.
    if (!boxes.boxes.empty())
        return fail(boxes.boxes.front().text);

    // grab() renders the window's widgets into a pixmap, and save() takes the image format from
    // the file's suffix and returns false if it cannot write.
    if (!window.grab().save(output))
        return fail(QStringLiteral("cannot write ") + output);
    window.close();
    return 0;
}
