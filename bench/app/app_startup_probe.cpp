// The real main window, started as the program starts it.
#include "app/icon_loading.h"
#include "app/main_window.h"
#include "startup_probe_report.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelhome"));
    QApplication::setOrganizationName(QStringLiteral("Reelhome"));
    QApplication::setWindowIcon(reelhome::application_icon());
    // The device search would only start after the figures are taken; it is
    // left out so the benchmark sends nothing onto the network.
    reelhome::MainWindow window(reelhome::MainWindow::StartupOptions{.first_discovery = false});
    const int status = report_when_shown(application, window);
    window.close();
    return status;
}
