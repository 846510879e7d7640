#include "main_window.h"

#include "player_core.h"
#include "seconds_to_duration.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace reelhome {

MainWindow::MainWindow(QWidget* parent) : MainWindow(StartupOptions{}, parent) {}

MainWindow::MainWindow(StartupOptions options, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Reelhome"));
    setMinimumSize(800, 700);

    // First, so that a core that cannot start shows nothing at all.
    PlayerCore::Options core_options;
    core_options.cast_platform = options.cast_platform;
    core_options.load_wait = seconds_to_duration(options.cast_load_wait_seconds);
    _core = std::make_unique<PlayerCore>(core_options);
    connect(_core.get(), &PlayerCore::state_changed, this, &MainWindow::_on_state);
    connect(_core.get(), &PlayerCore::devices_found, this, &MainWindow::_on_devices);
    connect(_core.get(), &PlayerCore::discovery_failed, this, &MainWindow::_on_error);
    connect(_core.get(), &PlayerCore::movie_subtitles_found, this, &MainWindow::_on_movie_subtitles);
    connect(_core.get(), &PlayerCore::conversion_interrupted, this, &MainWindow::_on_conversion_interrupted);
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

    if (options.first_discovery)
        QTimer::singleShot(250, this, &MainWindow::refresh_devices);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The core's own destructor waits, bounded, for what still runs.
    _core.reset();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    _core->shutdown();
    event->accept();
}

void MainWindow::_on_error(const QString& message)
{
    cast_button->setEnabled(true);
    refresh_button->setEnabled(true);
    status_label->setText(QStringLiteral("Could not start casting"));
    QMessageBox::critical(this, QStringLiteral("Reelhome"), message);
}

}  // namespace reelhome
