#include "app/main_window.h"

#include "player/player_core.h"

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
    // First, so that a core that cannot start shows nothing at all.
    PlayerCore::Options core_options;
    core_options.cast_platform = options.cast_platform;
    core_options.load_wait = options.cast_load_wait;
    _owned_core = std::make_unique<PlayerCore>(core_options);
    _core = _owned_core.get();
    _attach();
    if (options.first_discovery)
        discover_soon();
}

MainWindow::MainWindow(PlayerCore& core, QWidget* parent) : QMainWindow(parent), _core(&core)
{
    _attach();
}

void MainWindow::_attach()
{
    setWindowTitle(QStringLiteral("Reelhome"));
    setMinimumSize(800, 700);
    connect(_core, &PlayerCore::state_changed, this, &MainWindow::_on_state);
    connect(_core, &PlayerCore::happened, this, &MainWindow::_on_event);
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
    _fit_content();
    // A window attached to a core that already holds a queue draws it.
    _on_state(_core->state());
}

void MainWindow::_fit_content()
{
    const QSize least = QSize(800, 700).expandedTo(centralWidget()->minimumSizeHint());
    setMinimumSize(least);
    if (width() < least.width() || height() < least.height())
        resize(size().expandedTo(least));
}

void MainWindow::discover_soon()
{
    QTimer::singleShot(250, this, &MainWindow::refresh_devices);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The core's own destructor waits, bounded, for what still runs.
    _owned_core.reset();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window ends the program, and with it the casting.
    _core->shutdown();
    event->accept();
}

void MainWindow::_on_error(const QString& message)
{
    cast_button->setEnabled(true);
    refresh_button->setEnabled(true);
    status_label->setText(QStringLiteral("Could not start casting"));
    _tell(message);
}

void MainWindow::_tell(const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Reelhome"), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace reelhome
