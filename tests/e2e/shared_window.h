#pragma once

#include "modal_catcher.h"
#include "support/sim_log.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace reelhome {
class MainWindow;
}

namespace reelhome::testing {

// What the window showed when its start-up discovery ended.
struct DiscoveryRecord {
    double seconds_after_construction = 0;
    // How many searches reported (devices or a failure) by the end of the
    // set-up, when the movies are made too.
    int reports = 0;
    QString status;
    QStringList entries;
    QStringList entries_while_searching;
};

// The window every journey after start-up shares: one start-up discovery
// for the whole run, movies made while it searches, and a catcher for every
// message box. Made before the first test, destroyed after the last.
class SharedJourney {
public:
    static SharedJourney& get();

    void set_up();
    void tear_down();

    MainWindow& window() { return *_window; }
    const DiscoveryRecord& discovery() const { return _discovery; }
    std::vector<ModalCatcher::Box>& boxes() { return _catcher->boxes; }
    // The boxes of another window; the shared window's come back with
    // watch_shared_window().
    void watch_boxes_of(const QWidget* window);
    void watch_shared_window();

    // The movies folder: journey.mp4 and journey.mkv (60 s, tiny, each with
    // the sidecar journey.srt) and slow.mkv (30 s of 720p, with slow.srt).
    QString movie(const QString& name) const;
    // A fresh folder for a test's own files or its private TMPDIR.
    QString scratch_directory(const QString& name) const;
    // The log of the simulator behind entry `index` of the window's list.
    SimLog log_of_entry(int index) const;

    // Chooses `movie` as the file dialog would and clicks "Cast movie"; the
    // status the window settles on ("Playing — …" or the failure status).
    QString cast(const QString& movie);

private:
    QString _root;
    QString _movies;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<ModalCatcher> _catcher;
    DiscoveryRecord _discovery;
};

// What SharedJourney::cast does, on any window.
QString cast_in(MainWindow& window, const QString& movie);

// Points TMPDIR (which the window's folders and the conversion's folder go
// under) at `directory` for the life of the object. Only while no task runs.
class ScopedTempDirectory {
public:
    explicit ScopedTempDirectory(const QString& directory);
    ~ScopedTempDirectory();
    ScopedTempDirectory(const ScopedTempDirectory&) = delete;
    ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

private:
    QByteArray _previous;
};

// A window of a test suite's own beside the shared one, for casts that must
// leave the shared window's TV alone: no start-up discovery, the test
// network's TVs listed at once, its own TMPDIR folder named `name`, and
// `load_wait_seconds` for a load the TV never takes up.
class SuiteWindow {
public:
    SuiteWindow(const QString& name, double load_wait_seconds);
    ~SuiteWindow();
    SuiteWindow(const SuiteWindow&) = delete;
    SuiteWindow& operator=(const SuiteWindow&) = delete;

    MainWindow& window() { return *_window; }

private:
    std::unique_ptr<ScopedTempDirectory> _temp;
    std::unique_ptr<MainWindow> _window;
};

}  // namespace reelhome::testing
