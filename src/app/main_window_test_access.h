/*
 * Wraps a reference to one window and passes each call straight on to it, keeping no other state.
 * The getters hand out the window's own widget pointers, so a caller can click them or read their
 * text; two flags come back as plain values, and the other methods call the window's functions
 * directly. Nothing is queued or waited for here, so a call ends when the window's own function
 * returns.
 */
#pragma once

#include "app/main_window.h"
#include "player/player_core.h"
#include "player/player_core_test_access.h"

namespace reelhome {

// The one way tests and benchmarks reach inside the window: they drive it as
// a user would and read back what it shows. What the casting core holds is
// read from the core itself (`MainWindow::core`, `PlayerCoreTestAccess`).
// The program itself never uses this.
class MainWindowTestAccess {
public:
    // Holds the window by reference, so the window must outlive this object.
    explicit MainWindowTestAccess(MainWindow& window) : _window(window) {}

    // Each getter reads the window's pointer at the time of the call. The caller gets no ownership
    // and must not delete the widget.
    QComboBox* device_combo() const { return _window.device_combo; }
    QPushButton* refresh_button() const { return _window.refresh_button; }
    QPushButton* movie_button() const { return _window.movie_button; }
    QLabel* movie_label() const { return _window.movie_label; }
    QPushButton* subtitle_button() const { return _window.subtitle_button; }
    QPushButton* clear_subtitle_button() const { return _window.clear_subtitle_button; }
    QLabel* subtitle_label() const { return _window.subtitle_label; }
    QPushButton* cast_button() const { return _window.cast_button; }
    QPushButton* stop_button() const { return _window.stop_button; }
    QLabel* status_label() const { return _window.status_label; }
    QLabel* current_label() const { return _window.current_label; }
    QLabel* duration_label() const { return _window.duration_label; }
    QSlider* progress() const { return _window.progress; }
    QPushButton* back_button() const { return _window.back_button; }
    QPushButton* play_button() const { return _window.play_button; }
    QPushButton* forward_button() const { return _window.forward_button; }
    QSlider* volume() const { return _window.volume; }
    QListWidget* up_next() const { return _window.up_next; }
    QPushButton* previous_button() const { return _window.previous_button; }
    QPushButton* next_button() const { return _window.next_button; }
    QPushButton* remove_button() const { return _window.remove_button; }
    QPushButton* start_over_button() const { return _window.start_over_button; }
    QCheckBox* remember_box() const { return _window.remember_box; }
    QComboBox* subtitle_size_combo() const { return _window.subtitle_size_combo; }
    QComboBox* subtitle_style_combo() const { return _window.subtitle_style_combo; }
    QComboBox* subtitle_track_combo() const { return _window.subtitle_track_combo; }
    QDoubleSpinBox* subtitle_delay_box() const { return _window.subtitle_delay_box; }
    QPushButton* later_button() const { return _window.later_button; }
    QComboBox* sound_track_combo() const { return _window.sound_track_combo; }

    // Values as of this call: a stored result does not follow the window, so read them again after
    // each step.
    bool user_dragging() const { return _window.user_dragging; }
    bool is_playing() const { return _window.is_playing; }

    // These run without a click or a signal, so a disabled button does not hold them back.
    void set_movie(const QString& path) const { _window._set_movie(path); }
    void choose_subtitle() const { _window.choose_subtitle(); }
    void clear_subtitle() const { _window.clear_subtitle(); }
    void set_subtitle(const QString& path) const { _window._set_subtitle(path); }
    void start_casting() const { _window.start_casting(); }
    // The caller makes up the state, so what the window shows for it can be checked without a
    // device reporting it.
    void on_state(const PlayerState& state) const { _window._on_state(state); }
    // Start and finish are separate calls, which lets a state be delivered between them, in the
    // middle of a drag.
    void drag_started() const { _window._drag_started(); }
    void drag_finished() const { _window._drag_finished(); }
    void seek_to(Seconds target) const { _window._seek_to(target); }
    void stop_casting() const { _window.stop_casting(); }

private:
    // The const methods above can still change the window: const covers the reference, not the
    // object it refers to.
    MainWindow& _window;
};

// Reads as `test_access(window).status_label()->text()` at the call site.
inline MainWindowTestAccess test_access(MainWindow& window)
{
    // The accessor may be a temporary, since the pointers it returns do not depend on it.
    return MainWindowTestAccess(window);
}

}  // namespace reelhome
