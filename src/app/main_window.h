#pragma once

#include "cast/cast_device.h"
#include "player/player_event.h"
#include "player/player_state.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace reelhome {

class CastPlatform;
class PlayerCore;

// One front-end of the casting core, attached to it: it turns clicks into
// the core's commands and draws the core's state (the queue, the TVs found,
// what plays). The only choice it keeps is which entry of the TV list is
// selected. It waits for nothing.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Attaches to `core`, which outlives the window.
    explicit MainWindow(PlayerCore& core, QWidget* parent = nullptr);
    // Makes a core of its own first: for tests and tools that need a window
    // and nothing else. Throws when the subtitle directory cannot be
    // created or the media server cannot start; nothing is shown then.
    explicit MainWindow(QWidget* parent = nullptr);

    // Tests build windows that must not search the real network, or that
    // find their receivers another way.
    struct StartupOptions {
        bool first_discovery = true;
        // How long a loaded movie may take to start on the TV.
        std::chrono::steady_clock::duration cast_load_wait = std::chrono::seconds(20);
        // Where receivers are found; none means the network's mDNS.
        std::shared_ptr<CastPlatform> cast_platform = nullptr;
    };
    explicit MainWindow(StartupOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The core this window drives, for the program's other front-ends.
    PlayerCore& core() const { return *_core; }
    // Searches for TVs once, shortly after the window shows; the program
    // does, tests that bring their own TVs need not.
    void discover_soon();
    // Chooses `path` as the file dialog would, its sidecar subtitles with
    // it; a file that cannot be read gets the message a cast of it would.
    void open_movie(const QString& path);
    // Several movies chosen at once replace the queue; the first is chosen
    // as open_movie does and the others follow it.
    void open_movies(const QStringList& paths);
    // Appends movies to the queue, after the last one.
    void queue_movies(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class MainWindowTestAccess;

    void _attach();
    void _build_ui();
    void _style_ui();

    // Set only when the window made its core itself.
    std::unique_ptr<PlayerCore> _owned_core;
    PlayerCore* _core = nullptr;

    bool user_dragging = false;
    bool is_playing = false;
    // What the window drew last, so each change is drawn once.
    PlayerState _drawn;

    QComboBox* device_combo = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* movie_button = nullptr;
    QLabel* movie_label = nullptr;
    QPushButton* subtitle_button = nullptr;
    QPushButton* clear_subtitle_button = nullptr;
    QLabel* subtitle_label = nullptr;
    QPushButton* cast_button = nullptr;
    QPushButton* stop_button = nullptr;
    QLabel* status_label = nullptr;
    QLabel* current_label = nullptr;
    QLabel* duration_label = nullptr;
    QSlider* progress = nullptr;
    QPushButton* back_button = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* forward_button = nullptr;
    QSlider* volume = nullptr;
    QLabel* up_next_label = nullptr;
    QListWidget* up_next = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* start_over_button = nullptr;
    QCheckBox* remember_box = nullptr;
    QComboBox* subtitle_size_combo = nullptr;
    QComboBox* subtitle_style_combo = nullptr;
    QComboBox* subtitle_track_combo = nullptr;
    QDoubleSpinBox* subtitle_delay_box = nullptr;
    QPushButton* earlier_button = nullptr;
    QPushButton* later_button = nullptr;
    QComboBox* sound_track_combo = nullptr;

private Q_SLOTS:
    void refresh_devices();
    void choose_movie();
    void _set_movie(const QString& path);
    void _set_movies(const QStringList& paths);
    void choose_subtitle();
    void clear_subtitle();
    void _set_subtitle(const QString& path);
    void start_casting();
    void _on_state(const reelhome::PlayerState& state);
    void _on_event(const reelhome::PlayerEvent& event);
    void _on_error(const QString& message);
    void toggle_playback();
    void seek_relative(Seconds step);
    void _drag_started();
    void _drag_finished();
    void _seek_to(Seconds target);
    void stop_casting();
    void _volume_released();
    void _remove_selected();
    void _draw_tracks(const PlayerState& state);

private:
    QStringList _open_files(const QString& caption, const QString& directory, const QString& filter, bool several);
    void _install_shortcuts();
    QPushButton* _shortcut_button(const QKeyEvent& key) const;
    void _show_subtitle_name(const QString& text);
    void _show_play_button(bool playing);
    void _draw_devices(const PlayerState& state, const PlayerState& before);
    void _draw_queue(const PlayerState& state);
    // At least 800 x 700, and never smaller than what it shows needs.
    void _fit_content();
    // A message box that does not hold the event loop: the core's timer
    // and the other front-ends go on while it is open.
    void _tell(const QString& message);
};

}  // namespace reelhome
