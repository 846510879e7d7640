#pragma once

#include "desktop/desktop_window.h"

namespace reelhome {

class MainWindow;

// The window as the desktop front-ends see it.
class WindowLink : public DesktopWindow {
public:
    explicit WindowLink(MainWindow& window) : _window(window) {}

    void raise_window() override;
    void quit() override;
    void open_movie(const QString& path) override;
    void open_movies(const QStringList& paths) override;
    void queue_movies(const QStringList& paths) override;

private:
    MainWindow& _window;
};

}  // namespace reelhome
