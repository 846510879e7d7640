#include "app.h"

#include "icon_loading.h"
#include "main_window.h"
#include "owned_temp_directory.h"
#include "termination_signals.h"

#include <QApplication>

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
    return run_with(argc, argv, [] { return std::make_unique<MainWindow>(); });
}

namespace {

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

}  // namespace

int run_with(int& argc, char** argv, const std::function<std::unique_ptr<MainWindow>()>& make_window)
{
    QApplication application(argc, argv);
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
    return application.exec();
}

}  // namespace reelhome
