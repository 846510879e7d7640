// The program as `main` runs it, with two changes a test needs: no device
// discovery (it would reach the real network) and, given a movie, a live
// conversion of it started at once. Prints "ready" when the window is up
// and "converting <folder>" when the stream is ready.
#include "app/app.h"
#include "app/main_window_test_access.h"
#include "transcoder/hls_transcoder.h"

#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>

using namespace reelhome;

int main(int argc, char** argv)
{
    const QString movie = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    return run_with(argc, argv, [movie] {
        auto window = std::make_unique<MainWindow>(MainWindow::StartupOptions{false});
        std::printf("subtitles %s\n", test_access(window->core()).subtitle_root().toLocal8Bit().constData());
        QTimer::singleShot(0, window.get(), [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
        if (!movie.isEmpty()) {
            std::thread([transcoder = test_access(window->core()).transcoder(), movie] {
                try {
                    transcoder->start(movie);
                    std::printf("converting %s\n", transcoder->output_directory().toLocal8Bit().constData());
                } catch (const std::exception& failure) {
                    std::printf("failed %s\n", failure.what());
                }
                std::fflush(stdout);
            }).detach();
        }
        return window;
    });
}
