#pragma once

#include <QString>
#include <QStringList>

namespace reelhome {

// What the desktop front-ends may ask of the program's window. Called on
// the GUI thread, from the event loop, never from inside a D-Bus call: a
// message box the window opens must not hold an answer back.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;
    // Shows the window and brings it to the front.
    virtual void raise_window() = 0;
    // Closes the window as Ctrl+Q does.
    virtual void quit() = 0;
    // Chooses `path` as the file dialog would: its sidecar subtitles come
    // along, and a file that cannot be read gets the window's message.
    virtual void open_movie(const QString& path) = 0;
    // Chooses several movies at once: they replace what is queued, the
    // first becomes the movie to cast and the rest follow it in order.
    virtual void open_movies(const QStringList& paths) = 0;
    // Adds movies after the last one queued, as a later "Open with" does.
    virtual void queue_movies(const QStringList& paths) = 0;
};

}  // namespace reelhome
