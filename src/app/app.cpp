#include "app.h"

#include "icon_loading.h"
#include "main_window.h"
#include "owned_temp_directory.h"
#include "termination_signals.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <thread>

namespace reelhome {

int run(int& argc, char** argv)
{
    return run_with(argc, argv, [] { return std::make_unique<MainWindow>(); });
}

namespace {

// Folders of runs that were killed or lost their power; removing gigabytes
// of segments can take a while, so it happens beside the start-up.
class AbandonedFolderSweep {
public:
    AbandonedFolderSweep()
        : _thread([] {
              remove_abandoned_temp_directories(
                  {QStringLiteral("reelhome-hls-"), QStringLiteral("reelhome-subtitles-")});
          })
    {
    }
    ~AbandonedFolderSweep() { _thread.join(); }

private:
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
