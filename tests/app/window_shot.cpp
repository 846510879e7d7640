// Shows the real main window on the current X display, captures it with
// ImageMagick's `import` into argv[1] and closes it the way a user would.
// Exit status: the event loop's result (0 after the close), 1 when the
// capture failed.
#include "app/main_window.h"
#include "app/resource_path.h"

#include <QApplication>
#include <QIcon>
#include <QProcess>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_window_shot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelhome"));
    QApplication::setWindowIcon(QIcon(reelhome::resource_path(QStringLiteral("assets/reelhome-icon-1024.png"))));

    // No device search: the picture shows the window as it first appears,
    // and the test sends nothing onto the network.
    reelhome::MainWindow window(reelhome::MainWindow::StartupOptions{.first_discovery = false});
    window.show();

    bool captured = false;
    QTimer::singleShot(800, &window, [&] {
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window.winId()), output});
        captured =
            import.waitForFinished(20000) && import.exitStatus() == QProcess::NormalExit && import.exitCode() == 0;
        if (!captured)
            std::fprintf(stderr, "import failed: %s\n", import.readAllStandardError().constData());
        window.close();
    });
    const int status = application.exec();
    return captured ? status : 1;
}
