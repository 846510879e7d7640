/*
 * Stands in for the desktop window, counting raise and quit requests and collecting the paths it
 * was asked to open. Opening one movie, opening several and queueing all append to the same list,
 * in call order.
 */
#pragma once

#include "desktop/desktop_window.h"

#include <QStringList>

namespace reelhome::testing {

// Records what the desktop front-ends asked of the window.
class FakeWindow : public DesktopWindow {
public:
    void raise_window() override { ++raised; }
    void quit() override { ++quits; }
    void open_movie(const QString& path) override { opened << path; }
    void open_movies(const QStringList& paths) override { opened << paths; }
    void queue_movies(const QStringList& paths) override { opened << paths; }

    int raised = 0;
    int quits = 0;
    QStringList opened;
};

}  // namespace reelhome::testing
