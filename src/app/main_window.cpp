#include "main_window.h"

#include "cast_service.h"
#include "dnssd_platform.h"
#include "hls_transcoder.h"
#include "local_media_server.h"
#include "owned_temp_directory.h"
#include "seconds_to_duration.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace reelhome {

// How a task that outlives the close is kept harmless:
// - tasks hold the CastingSession (services and shared fields) and the
//   signals object by shared_ptr, never the window, so nothing they touch is
//   destroyed under them;
// - the close marks the session closing; a preparation checks that mark
//   before each step that starts work (the transcoder's stop/start, the
//   load), and a completion found after it is dropped without a word;
// - the window's signal handlers are Qt connections to the window, which Qt
//   removes when the window is destroyed, so no completion reaches it then;
// - the destructor, which runs after the event loop, waits a bounded time
//   for running tasks and stops the transcoder once more, in case a
//   preparation slipped past the mark and started ffmpeg after the close.
// Tasks cancelled by the close report nothing.
MainWindow::MainWindow(QWidget* parent) : MainWindow(StartupOptions{}, parent) {}

MainWindow::MainWindow(StartupOptions options, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Reelhome"));
    setMinimumSize(800, 700);

    std::shared_ptr<CastPlatform> platform = options.cast_platform;
    if (!platform)
        platform = std::make_shared<DnsSdPlatform>();
    cast_service =
        std::make_shared<CastService>(std::move(platform), seconds_to_duration(options.cast_load_wait_seconds));
    media_server = std::make_shared<LocalMediaServer>();
    transcoder = std::make_shared<HLSTranscoder>();

    executor = std::make_unique<WorkerPool>(2, QStringLiteral("reelhome"));

    AppSignals::register_metatypes();
    signals = std::make_shared<AppSignals>();
    connect(signals.get(), &AppSignals::discovery_done, this, &MainWindow::_on_devices);
    connect(signals.get(), &AppSignals::casting_done, this, &MainWindow::_on_casting_started);
    connect(signals.get(), &AppSignals::task_error, this, &MainWindow::_on_error);
    connect(signals.get(), &AppSignals::movie_subtitles_found, this, &MainWindow::_on_movie_subtitles);

    _session = std::make_shared<CastingSession>(cast_service, media_server, transcoder);
    _subtitle_folder = std::make_unique<OwnedTempDirectory>(QStringLiteral("reelhome-subtitles-"),
                                                            "Could not create a temporary folder for subtitles");
    _session->subtitle_root = _subtitle_folder->path();
    user_dragging = false;
    is_playing = false;

    _build_ui();
    _style_ui();
    _install_shortcuts();
    setAcceptDrops(true);
    // 800 x 700 fits the layout in the macOS system font; where a larger
    // fallback font makes the content need more room, a window allowed to
    // shrink below it would draw its rows over each other.
    ensurePolished();
    setMinimumSize(minimumSize().expandedTo(centralWidget()->minimumSizeHint()));

    try {
        media_server->start();
    } catch (...) {
        // The program ends here; leave no empty folder behind.
        _subtitle_folder->remove();
        throw;
    }

    timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &MainWindow::_poll_status);
    timer->start();

    if (options.first_discovery)
        QTimer::singleShot(250, this, &MainWindow::refresh_devices);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    if (!_closed) {
        // Destroyed without a close (tests do this): release what the close
        // would have released.
        _session->mark_closing();
        timer->stop();
        try {
            transcoder->stop();
        } catch (...) {
        }
        media_server->stop();
        cast_service->close();
        executor->shutdown();
    }
    // Waits a bounded time for running tasks (see WorkerPool).
    executor.reset();
    try {
        transcoder->stop();
    } catch (...) {
    }
    _subtitle_folder->remove();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (_closed) {
        event->accept();
        return;
    }
    _closed = true;
    timer->stop();
    _session->mark_closing();
    try {
        transcoder->stop();
    } catch (...) {
        // ffmpeg would not die; the remaining steps still free everything
        // else, and the destructor tries the transcoder again.
    }
    media_server->stop();
    cast_service->close();
    _subtitle_folder->remove();
    executor->shutdown();
    event->accept();
}

void MainWindow::_on_error(const QString& message)
{
    _preparing = false;
    cast_button->setEnabled(true);
    refresh_button->setEnabled(true);
    status_label->setText(QStringLiteral("Could not start casting"));
    QMessageBox::critical(this, QStringLiteral("Reelhome"), message);
}

CastStartResult MainWindow::_prepare_and_cast(const CastDevice& device, double start_at)
{
    return _session->prepare_and_cast(device, start_at, _session->begin_preparation());
}

}  // namespace reelhome
