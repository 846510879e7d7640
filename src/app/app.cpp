#include "app/app.h"

#include "app/command_line.h"
#include "app/file_open_events.h"
#include "app/icon_loading.h"
#include "app/main_window.h"
#include "app/termination_signals.h"
#include "app/window_link.h"
#include "base/owned_temp_directory.h"
#include "desktop/desktop_front_ends.h"
#include "desktop/desktop_window.h"
#include "desktop/single_instance.h"
#include "player/player_core.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include "base/stop_token.h"

namespace reelhome {

int run(int& argc, char** argv)
{
    return run_program(argc, argv, [] {
        // The core comes first and belongs to the application, which ends
        // it after the window and the other front-ends are gone.
        auto* core = new PlayerCore(PlayerCore::Options{}, QCoreApplication::instance());
        auto window = std::make_unique<MainWindow>(*core);
        window->discover_soon();
        return window;
    });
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
    StopSource _stop;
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

// A window that answered a moment ago is tried a few times before this
// start gives up on it and opens a window of its own.
constexpr int hand_over_attempts = 5;

// The movies that reach the window. The command line's replace what it
// holds, from the event loop, so that a message about a file has its
// window on the screen; another start's and the Finder's are added after
// them, even when they come first.
class MovieIntake {
public:
    MovieIntake(DesktopWindow& window, QStringList first) : _window(window), _first(std::move(first)) {}

    void open_first()
    {
        if (!_first.isEmpty())
            _window.open_movies(std::exchange(_first, {}));
    }
    void add(const QStringList& movies)
    {
        open_first();
        if (movies.isEmpty())
            _window.raise_window();
        else
            _window.queue_movies(movies);
    }

private:
    DesktopWindow& _window;
    QStringList _first;
};

// The desktop front-ends, the other starts' movies and the macOS Finder's
// files, all going to one window.
struct DesktopCompanions {
    DesktopCompanions(std::unique_ptr<DesktopWindow> window, QStringList first)
        : link(std::move(window)), intake(*link, std::move(first))
    {
    }
    std::unique_ptr<DesktopWindow> link;
    MovieIntake intake;
    std::unique_ptr<QObject> front_ends;
};

}  // namespace

int run_program(int& argc, char** argv, const WindowFactory& make_window, const WindowLinkFactory& make_link)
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
    if (instance.hand_over(line.movies))
        return 0;
    // Another start listened since: its window takes these movies too.
    if (instance.listen() == SingleInstance::Listening::other_window &&
        instance.hand_over(line.movies, hand_over_attempts))
        return 0;
    return run_window(make_window, [&](MainWindow& window) {
        std::unique_ptr<DesktopWindow> link = make_link ? make_link(window) : std::make_unique<WindowLink>(window);
        auto companions = std::make_shared<DesktopCompanions>(std::move(link), line.movies);
        companions->front_ends = start_desktop_front_ends(window.core(), *companions->link);
        MovieIntake* intake = &companions->intake;
        QObject::connect(&instance, &SingleInstance::movies_handed_over, &window,
                         [intake](const QStringList& movies) { intake->add(movies); });
        QTimer::singleShot(0, &window, [intake] { intake->open_first(); });
        file_opens.set_receiver([intake](const QStringList& movies) { intake->add(movies); });
        return std::shared_ptr<void>(companions);
    });
}

int run_with(int& argc, char** argv, const WindowFactory& make_window)
{
    QApplication application(argc, argv);
    return run_window(make_window, nullptr);
}

}  // namespace reelhome
