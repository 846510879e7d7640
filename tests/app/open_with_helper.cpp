// The whole program as `main` runs it (command line, one window per person,
// the desktop front-ends) but for a window that searches no network. It
// prints "chose <movie>|<subtitles>" whenever the window's choice changes,
// and "message <text>" for each message box, which it then closes.
#include "app.h"
#include "main_window_test_access.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace reelhome;

int main(int argc, char** argv)
{
    return run_program(argc, argv, [] {
        auto window = std::make_unique<MainWindow>(MainWindow::StartupOptions{false});
        auto* watch = new QTimer(window.get());
        MainWindow* shown = window.get();
        QObject::connect(watch, &QTimer::timeout, shown, [shown, last = QString()]() mutable {
            const QString chose = test_access(*shown).movie_path().value_or(QString()) + u'|' +
                                  test_access(*shown).subtitle_path().value_or(QString());
            if (chose != last) {
                last = chose;
                std::printf("chose %s\n", chose.toLocal8Bit().constData());
            }
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                std::printf("message %s\n", box->text().toLocal8Bit().constData());
                box->done(QMessageBox::Ok);
            }
            std::fflush(stdout);
        });
        watch->start(20);
        return window;
    });
}
