#include "main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

// The keyboard shortcuts and files dropped on the window.
namespace reelhome {
namespace {

QString shortcut_text(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

enum class DroppedFile { none, movie, subtitles };

// The one local file dragged in, and what it would become.
DroppedFile dropped_file(const QMimeData* data, QString* path)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return DroppedFile::none;
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile())
        return DroppedFile::none;
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile())
        return DroppedFile::none;
    // The kinds the file dialogs offer first.
    static const QStringList movies{"mp4", "m4v", "mov", "mkv", "avi", "webm", "ts", "mts", "m2ts"};
    static const QStringList subtitles{"srt", "vtt"};
    const QString suffix = file.suffix().toLower();
    *path = file.filePath();
    if (movies.contains(suffix))
        return DroppedFile::movie;
    if (subtitles.contains(suffix))
        return DroppedFile::subtitles;
    return DroppedFile::none;
}

}  // namespace

void MainWindow::_install_shortcuts()
{
    play_button->setToolTip(QStringLiteral("Play or pause (%1)").arg(shortcut_text(Qt::Key_Space)));
    back_button->setToolTip(QStringLiteral("Back 15 seconds (%1)").arg(shortcut_text(Qt::Key_Left)));
    forward_button->setToolTip(QStringLiteral("Forward 30 seconds (%1)").arg(shortcut_text(Qt::Key_Right)));
    movie_button->setToolTip(QStringLiteral("Choose a movie file (%1)").arg(shortcut_text(Qt::CTRL | Qt::Key_O)));
    // Watching the whole application sees a key before the focused widget
    // does, whichever of the window's widgets has the focus.
    qApp->installEventFilter(this);
}

QPushButton* MainWindow::_shortcut_button(const QKeyEvent& key) const
{
    // Qt::CTRL is the Command key on macOS.
    Qt::KeyboardModifiers modifiers = key.modifiers();
    modifiers.setFlag(Qt::KeypadModifier, false);
    const QKeyCombination keys(modifiers, Qt::Key(key.key()));
    if (keys == QKeyCombination(Qt::Key_Space))
        return play_button;
    if (keys == QKeyCombination(Qt::Key_Left))
        return back_button;
    if (keys == QKeyCombination(Qt::Key_Right))
        return forward_button;
    if (keys == (Qt::CTRL | Qt::Key_O))
        return movie_button;
    return nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Dialogs and the device list's open popup are windows of their own.
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool quit = QKeyCombination(key->modifiers(), Qt::Key(key->key())) == (Qt::CTRL | Qt::Key_Q);
    QPushButton* button = _shortcut_button(*key);
    // The device list keeps the keys it chooses a device with, also those
    // it passes on to the widgets around it.
    const QWidget* focus = QApplication::focusWidget();
    const bool in_device_list = widget == device_combo || device_combo->isAncestorOf(widget) || focus == device_combo ||
                                device_combo->isAncestorOf(focus);
    if (in_device_list && button != movie_button)
        button = nullptr;
    if (!quit && !button)
        return false;
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        // Through the buttons, so a shortcut does just what a click does and
        // nothing while its button is disabled.
        if (quit)
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
        else
            button->click();
    }
    // Swallowed, press and release: a focused button must not click as
    // well, and a focused slider must not move.
    return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    QString path;
    if (dropped_file(event->mimeData(), &path) != DroppedFile::none)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    QString path;
    if (dropped_file(event->mimeData(), &path) != DroppedFile::none)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QString path;
    switch (dropped_file(event->mimeData(), &path)) {
        case DroppedFile::movie:
            _set_movie(path);
            break;
        case DroppedFile::subtitles:
            _set_subtitle(path);
            break;
        case DroppedFile::none:
            event->ignore();
            return;
    }
    event->acceptProposedAction();
}

}  // namespace reelhome
