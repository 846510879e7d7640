/*
 * Passes desktop requests on to the window held by reference. Requests that bring movies raise the
 * window first, so it is in view before it handles them.
 */
#include "app/window_link.h"

#include "app/main_window.h"

namespace reelhome {

void WindowLink::raise_window()
{
    // show() alone would leave a minimized window minimized.
    if (_window.isMinimized())
        _window.showNormal();
    _window.show();
    _window.raise();
    _window.activateWindow();
}

void WindowLink::quit()
{
    _window.close();
}

void WindowLink::open_movie(const QString& path)
{
    raise_window();
    _window.open_movie(path);
}

void WindowLink::open_movies(const QStringList& paths)
{
    raise_window();
    _window.open_movies(paths);
}

void WindowLink::queue_movies(const QStringList& paths)
{
    raise_window();
    _window.queue_movies(paths);
}

}  // namespace reelhome
