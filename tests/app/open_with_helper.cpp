// The whole program as `main` runs it (command line, one window per person,
// the desktop front-ends) but for a window that searches no network. It
// prints "open_movies", "queue_movies" or "raise" with the movies, tab
// apart, for every call the window is handed; "queue" with every movie
// queued whenever that changes; "chose <movie>|<subtitles>" whenever the
// window's choice changes; and "message <text>" for each message box, which
// it then closes.
#include "app/app.h"
#include "app/main_window_test_access.h"
#include "app/window_link.h"
#include "desktop/desktop_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace reelhome;

namespace {

void say(const QString& what, const QStringList& movies = {})
{
    QString line = what;
    for (const QString& movie : movies)
        line += u'\t' + movie;
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// What the window is handed, seen before the window makes anything of it.
class WatchedLink : public DesktopWindow {
public:
    explicit WatchedLink(MainWindow& window) : _link(window) {}

    void raise_window() override
    {
        say(QStringLiteral("raise"));
        _link.raise_window();
    }
    void quit() override { _link.quit(); }
    void open_movie(const QString& path) override
    {
        say(QStringLiteral("open_movie"), {path});
        _link.open_movie(path);
    }
    void open_movies(const QStringList& paths) override
    {
        say(QStringLiteral("open_movies"), paths);
        _link.open_movies(paths);
    }
    void queue_movies(const QStringList& paths) override
    {
        say(QStringLiteral("queue_movies"), paths);
        _link.queue_movies(paths);
    }

private:
    WindowLink _link;
};

}  // namespace

int main(int argc, char** argv)
{
    return run_program(
        argc, argv,
        [] {
            auto window = std::make_unique<MainWindow>(MainWindow::StartupOptions{false});
            auto* watch = new QTimer(window.get());
            MainWindow* shown = window.get();
            QObject::connect(
                watch, &QTimer::timeout, shown, [shown, last_choice = QString(), last_queue = QStringList()]() mutable {
                    const QString chose = test_access(shown->core()).movie_path().value_or(QString()) + u'|' +
                                          test_access(shown->core()).subtitle_path().value_or(QString());
                    if (chose != last_choice) {
                        last_choice = chose;
                        say(QStringLiteral("chose ") + chose);
                    }
                    const QStringList queue = test_access(shown->core()).queue();
                    if (queue != last_queue) {
                        last_queue = queue;
                        say(QStringLiteral("queue"), queue);
                    }
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        say(QStringLiteral("message ") + box->text());
                        box->done(QMessageBox::Ok);
                    }
                });
            watch->start(20);
            return window;
        },
        [](MainWindow& window) { return std::make_unique<WatchedLink>(window); });
}
