#include "app/main_window.h"

#include "media/movie_folder.h"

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

// Movies, any number of them, or one subtitle file; anything else, or a mix,
// is refused as a whole.
DroppedFile dropped_files(const QMimeData* data, QStringList* paths)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return DroppedFile::none;
    QStringList movies;
    QStringList subtitles;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return DroppedFile::none;
        const QFileInfo file(url.toLocalFile());
        if (!file.isFile())
            return DroppedFile::none;
        // The kinds the file dialogs offer.
        if (is_movie_file_name(file.fileName()))
            movies << file.filePath();
        else if (file.suffix().compare(QLatin1String("srt"), Qt::CaseInsensitive) == 0 ||
                 file.suffix().compare(QLatin1String("vtt"), Qt::CaseInsensitive) == 0)
            subtitles << file.filePath();
        else
            return DroppedFile::none;
    }
    if (subtitles.isEmpty()) {
        *paths = movies;
        return DroppedFile::movie;
    }
    if (movies.isEmpty() && subtitles.size() == 1) {
        *paths = subtitles;
        return DroppedFile::subtitles;
    }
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
    QStringList paths;
    if (dropped_files(event->mimeData(), &paths) != DroppedFile::none)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    QStringList paths;
    if (dropped_files(event->mimeData(), &paths) != DroppedFile::none)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    switch (dropped_files(event->mimeData(), &paths)) {
        case DroppedFile::movie:
            _set_movies(paths);
            break;
        case DroppedFile::subtitles:
            _set_subtitle(paths.constFirst());
            break;
        case DroppedFile::none:
            event->ignore();
            return;
    }
    event->acceptProposedAction();
}

}  // namespace reelhome
