#include "app.h"

#include "command_line.h"
#include "desktop_front_ends.h"
#include "file_open_events.h"
#include "icon_loading.h"
#include "main_window.h"
#include "owned_temp_directory.h"
#include "single_instance.h"
#include "termination_signals.h"
#include "window_link.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

namespace reelhome {

int run(int& argc, char** argv)
{
    return run_program(argc, argv, [] { return std::make_unique<MainWindow>(); });
}

namespace {

// What lives beside the window for as long as it is shown; it goes before
// the window does.
using WindowCompanions = std::function<std::shared_ptr<void>(MainWindow&)>;

// Folders of runs that were killed or lost their power; removing gigabytes
// of segments can take a while, so it happens beside the start-up. At the
// exit it is told to stop between files, and one held up on a dead disk is
// left behind: what it did not remove, the next start does.
class AbandonedFolderSweep {
public:
    AbandonedFolderSweep()
    {
        auto finished = std::make_shared<std::promise<void>>();
        _finished = finished->get_future();
        _thread = std::thread([stop = _stop.get_token(), finished] {
            remove_abandoned_temp_directories({QStringLiteral("reelhome-hls-"), QStringLiteral("reelhome-subtitles-")},
                                              stop);
            finished->set_value();
        });
    }
    ~AbandonedFolderSweep()
    {
        _stop.request_stop();
        if (_finished.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
            _thread.join();
        else
            _thread.detach();
    }

private:
    std::stop_source _stop;
    std::future<void> _finished;
    std::thread _thread;
};

// The part every start shares once the application exists: the window,
// what goes with it, and the event loop.
int run_window(const WindowFactory& make_window, const WindowCompanions& companions)
{
    // Before the window exists, so a request that comes while it is being
    // built waits in the pipe and closes it as soon as the loop runs.
    TerminationSignals termination;
    AbandonedFolderSweep sweep;
    QApplication::setApplicationName(QStringLiteral("Reelhome"));
    QApplication::setOrganizationName(QStringLiteral("Reelhome"));
    // Wayland shows no icon for a window whose application id names no
    // installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(REELHOME_APP_ID));
    QApplication::setWindowIcon(application_icon());

    std::unique_ptr<MainWindow> window;
    try {
        window = make_window();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Reelhome could not start.\n");
        return 1;
    }
    window->show();
    QObject::connect(&termination, &TerminationSignals::requested, window.get(), [] {
        // The window's own close, as if the user had closed it: the
        // conversion and the folders go, and the program ends with 0.
        // Message boxes open at that moment are closed with it.
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    const std::shared_ptr<void> beside = companions ? companions(*window) : nullptr;
    return QApplication::exec();
}

void print(const CommandLine& line)
{
    std::fputs(line.output.toLocal8Bit().constData(), *line.exit_status == 0 ? stdout : stderr);
}

// The desktop front-ends, the other starts' movies and the macOS Finder's
// files, all going to one window.
struct DesktopCompanions {
    explicit DesktopCompanions(MainWindow& window) : link(window) {}
    WindowLink link;
    std::unique_ptr<QObject> front_ends;
};

}  // namespace

int run_program(int& argc, char** argv, const WindowFactory& make_window)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<CommandLine> early = early_command_line(arguments)) {
        print(*early);
        return *early->exit_status;
    }
    QApplication application(argc, argv);
    FileOpenEvents file_opens;
    const CommandLine line = parse_command_line(QCoreApplication::arguments());
    if (line.exit_status) {
        print(line);
        return *line.exit_status;
    }
    SingleInstance instance;
    if (instance.hand_over(line.movie.value_or(QString())))
        return 0;
    instance.listen();
    return run_window(make_window, [&](MainWindow& window) {
        auto companions = std::make_shared<DesktopCompanions>(window);
        companions->front_ends = start_desktop_front_ends(window.core(), companions->link);
        WindowLink* link = &companions->link;
        QObject::connect(&instance, &SingleInstance::movie_handed_over, &window, [link](const QString& movie) {
            if (movie.isEmpty())
                link->raise_window();
            else
                link->open_movie(movie);
        });
        // From the event loop, so that a message about the file has its
        // window on the screen.
        if (line.movie)
            QTimer::singleShot(0, &window, [link, movie = *line.movie] { link->open_movie(movie); });
        file_opens.set_receiver([link](const QString& movie) { link->open_movie(movie); });
        return std::shared_ptr<void>(companions);
    });
}

int run_with(int& argc, char** argv, const WindowFactory& make_window)
{
    QApplication application(argc, argv);
    return run_window(make_window, nullptr);
}

}  // namespace reelhome
