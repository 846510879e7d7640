#include "app.h"

#include "main_window.h"
#include "resource_path.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <exception>

namespace reelhome {

int run(int& argc, char** argv)
{
    return run_with(argc, argv, [] { return std::make_unique<MainWindow>(); });
}

int run_with(int& argc, char** argv, const std::function<std::unique_ptr<MainWindow>()>& make_window)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelhome"));
    QApplication::setOrganizationName(QStringLiteral("Reelhome"));
    // Wayland shows no icon for a window whose application id names no
    // installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(REELHOME_APP_ID));
    // QIcon(path) is never null, even for a missing file; going through a
    // pixmap gives the empty icon a missing asset should give.
    const QPixmap icon(resource_path(QStringLiteral("assets/reelhome-icon-1024.png")));
    QApplication::setWindowIcon(icon.isNull() ? QIcon() : QIcon(icon));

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
    return application.exec();
}

}  // namespace reelhome
