/*
 * Carries the window's traffic in both directions: clicks and chosen files become commands to
 * PlayerCore, and the core's state is drawn into the widgets. A command changes little on screen
 * by itself; the result shows when the core reports a new PlayerState and _on_state compares it
 * with the one drawn last. The drawing helpers compare again with what the widgets hold, and block
 * signals where setting a value would otherwise pass for a choice by the user. Failures are told
 * through _on_error, which also unlocks the buttons, or through _tell alone.
 */
#include "app/main_window.h"

#include "app/cast_ending.h"
#include "app/format_time.h"
#include "app/slider_math.h"
#include "app/style_sheet.h"
#include "app/track_names.h"
#include "media/conversion_plan.h"
#include "media/embedded_subtitles.h"
#include "media/movie_folder.h"
#include "media/subtitles.h"
#include "player/movie_file_check.h"
#include "player/player_core.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>

#include <exception>
#include <utility>

namespace reelhome {
namespace {

// The file dialog's filter for every kind of movie the program knows.
QString movie_suffixes_pattern()
{
    // Qt's name filters take space-separated globs inside the parentheses, so the suffixes mkv and
    // mp4 would give "*.mkv *.mp4".
    QStringList patterns;
    for (const QString& suffix : movie_suffixes())
        patterns << QStringLiteral("*.") + suffix;
    return patterns.join(QLatin1Char(' '));
}

}  // namespace
}  // namespace reelhome

// Device discovery, file choice, the commands to the casting core and the
// drawing of its state. All of it runs on the GUI thread and waits for
// nothing: the core does the waiting on threads of its own.
namespace reelhome {

void MainWindow::refresh_devices()
{
    // The button and the list are left alone here; _draw_devices changes them once the core's
    // state says that a search is running.
    _core->discover(std::chrono::seconds(8));
}

// Works on the difference between the two states, so one that only moves the playing position
// leaves the list, and the TV selected in it, untouched.
void MainWindow::_draw_devices(const PlayerState& state, const PlayerState& before)
{
    if (state.discovering && !before.discovering) {
        refresh_button->setEnabled(false);
        device_combo->clear();
        device_combo->addItem(QStringLiteral("Searching\u2026"));
        status_label->setText(QStringLiteral("Looking for Cast devices on this Wi\u2011Fi\u2026"));
        return;
    }
    // Results are drawn when a search has just ended, or when the count of searches moved although
    // neither state shows one running. With discovering false in both states, discoveries going
    // from 3 to 4 is drawn, and 4 to 4 is not.
    if (state.discovering || (!before.discovering && state.discoveries == before.discoveries))
        return;
    if (!state.discovery_failure.isEmpty()) {
        refresh_button->setEnabled(true);
        _on_error(state.discovery_failure);
        return;
    }
    // Row n of the list has to stay entry n of state.devices, because start_casting uses the row
    // as the index.
    device_combo->clear();
    for (const CastDevice& device : state.devices)
        device_combo->addItem(device.name + QStringLiteral(" \u2014 ") + device.model);
    if (state.devices.isEmpty()) {
        // This row stands at index 0 while devices is empty, so the range check in start_casting
        // refuses it.
        device_combo->addItem(QStringLiteral("No Cast devices found"));
        status_label->setText(QStringLiteral("No TV found. Check Wi\u2011Fi and macOS Local Network permission."));
    } else {
        const auto count = state.devices.size();
        status_label->setText(
            QStringLiteral("Found %1 Cast device%2.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")));
    }
    refresh_button->setEnabled(true);
}

void MainWindow::choose_movie()
{
    const QStringList paths =
        _open_files(QStringLiteral("Choose a movie"), QDir::home().filePath(QStringLiteral("Movies")),
                    QStringLiteral("Video files (%1);;All files (*)").arg(movie_suffixes_pattern()), true);
    // A cancelled dialog gives an empty list, and the queue stays as it was.
    if (paths.isEmpty())
        return;
    open_movies(paths);
}

void MainWindow::open_movie(const QString& path)
{
    open_movies({path});
}

void MainWindow::open_movies(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Only the first is checked here: the others are checked, and skipped
    // when they cannot be read, when their turn comes.
    try {
        // Throws for a file that cannot be read. It runs before the core is told anything, so a
        // bad choice leaves the present queue in place.
        check_movie_file(paths.constFirst());
    } catch (const std::exception& unreadable) {
        _tell(QString::fromUtf8(unreadable.what()));
        return;
    }
    _core->open(paths);
    status_label->setText(QStringLiteral("Movie selected. Ready to cast."));
}

void MainWindow::queue_movies(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Without a current movie there is nothing to follow, so the list counts as a fresh choice,
    // with the check of its first file.
    if (!_core->state().current_item()) {
        open_movies(paths);
        return;
    }
    _core->append(paths);
}

QStringList MainWindow::_open_files(const QString& caption, const QString& directory, const QString& filter,
                                    bool several)
{
    // As QFileDialog::getOpenFileName(s), with a style sheet of its own.
    QFileDialog dialog(this, caption, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setStyleSheet(file_dialog_style_sheet());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void MainWindow::_set_movie(const QString& path)
{
    _set_movies({path});
}

void MainWindow::_set_movies(const QStringList& paths)
{
    // Dropped movies are checked when they are cast, as chosen ones were.
    _core->open(paths);
    status_label->setText(QStringLiteral("Movie selected. Ready to cast."));
}

void MainWindow::_show_subtitle_name(const QString& text)
{
    if (subtitle_label->text() == text)
        return;
    subtitle_label->setText(text);
    subtitle_label->setToolTip(text);
}

void MainWindow::choose_subtitle()
{
    const QueueItem* item = _core->state().current_item();
    // The item is used only before the dialog opens: exec() keeps handling events, so the queue
    // may have changed by the time it returns.
    const QString start = item ? QFileInfo(item->movie).absolutePath() : QDir::homePath();
    const QStringList paths = _open_files(QStringLiteral("Choose subtitles"), start,
                                          QStringLiteral("Subtitle files (*.srt *.vtt);;All files (*)"), false);
    if (paths.isEmpty())
        return;
    _set_subtitle(paths.constFirst());
}

void MainWindow::_set_subtitle(const QString& path)
{
    // The name is not written here; _draw_queue shows it once the core's state holds the choice.
    _core->choose_subtitle_file(path);
}

void MainWindow::clear_subtitle()
{
    _core->turn_subtitles_off();
}

void MainWindow::start_casting()
{
    const PlayerState& state = _core->state();
    if (!state.current_item()) {
        QMessageBox::information(this, QStringLiteral("Choose a movie"), QStringLiteral("Select a movie file first."));
        return;
    }
    const int index = device_combo->currentIndex();
    // A list with no selection gives -1, and the row saying that no devices were found gives 0
    // against a size of 0; both are refused.
    if (index < 0 || index >= state.devices.size()) {
        QMessageBox::information(this, QStringLiteral("Choose a TV"),
                                 QStringLiteral("Refresh and select a Cast device first."));
        return;
    }
    // Locked before the core answers, so a second click cannot ask for a second cast. The widgets
    // are set ahead of the call so that any state it leads to is drawn over them, not overwritten
    // by them.
    cast_button->setEnabled(false);
    refresh_button->setEnabled(false);
    status_label->setText(QStringLiteral("Preparing the movie\u2026"));
    _core->cast(state.devices.at(index));
}

void MainWindow::_draw_queue(const PlayerState& state)
{
    const QueueItem* item = state.current_item();
    const QString movie = item ? item->title() : QStringLiteral("No movie selected");
    if (movie_label->text() != movie) {
        movie_label->setText(movie);
        movie_label->setToolTip(movie);
    }
    if (!item) {
        _show_subtitle_name(QStringLiteral("Optional \u2014 matching .srt files are detected automatically"));
    } else if (const SubtitleOption* shown = item->shown()) {
        // Only a subtitle file that the user did not pick is marked as detected; other options
        // show their plain name.
        _show_subtitle_name(shown->file && !item->subtitles_chosen ? shown->name() + QStringLiteral(" (auto-detected)")
                                                                   : shown->name());
    } else if (item->subtitles_chosen) {
        // Nothing shown can mean two things: subtitles were turned off by choice, or there are
        // none and the hint still applies.
        _show_subtitle_name(QStringLiteral("No subtitles"));
    } else {
        _show_subtitle_name(QStringLiteral("Optional \u2014 matching .srt files are detected automatically"));
    }

    QStringList coming;
    // The list starts behind the current movie. With current 1 in a queue of 4 it shows entries 2
    // and 3; with current -1 it shows the whole queue. The max() keeps a lower value from becoming
    // a huge index in the cast to std::size_t.
    for (std::size_t i = static_cast<std::size_t>(std::max(0, state.current + 1)); i < state.queue.size(); ++i)
        coming << state.queue[i].title();
    QStringList shown;
    for (int row = 0; row < up_next->count(); ++row)
        shown << up_next->item(row)->text();
    // Refilled only when the titles differ, since clear() would drop the selected row that
    // _remove_selected works on.
    if (shown != coming) {
        up_next->clear();
        up_next->addItems(coming);
    }
    // isHidden() asks about the list's own flag. isVisible() would also be false as long as the
    // window itself is not shown, as in the first drawing from _attach. The rows that come or go
    // change the height the content needs, hence the new fit.
    if (up_next->isHidden() != coming.isEmpty()) {
        up_next->setVisible(!coming.isEmpty());
        up_next_label->setVisible(!coming.isEmpty());
        remove_button->setVisible(!coming.isEmpty());
        _fit_content();
    }
    previous_button->setEnabled(state.has_previous());
    next_button->setEnabled(state.has_next());
    start_over_button->setVisible(state.resumed_from.has_value() &&
                                  (state.phase == PlayerPhase::playing || state.phase == PlayerPhase::paused ||
                                   state.phase == PlayerPhase::preparing));
    if (remember_box->isChecked() != state.remember_positions) {
        // Without the blocker, setChecked() would emit the box's signals as a click does.
        const QSignalBlocker quiet(remember_box);
        remember_box->setChecked(state.remember_positions);
    }
    // The enum values of size and style serve directly as row numbers, so the rows of both lists
    // must keep the order of their enums.
    for (const auto& [combo, index] : {std::pair{subtitle_size_combo, static_cast<int>(state.subtitle_look.size)},
                                       std::pair{subtitle_style_combo, static_cast<int>(state.subtitle_look.style)}}) {
        if (combo->currentIndex() != index) {
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(index);
        }
    }
    _draw_tracks(state);
}

void MainWindow::_draw_tracks(const PlayerState& state)
{
    const QueueItem* item = state.current_item();
    // Row 0 is Off, the subtitles that can be chosen follow, and from row `choosable` on come the
    // picture subtitles, listed but disabled. Two options and one picture stream give choosable 3,
    // so row 3 is the disabled one.
    QStringList entries{QStringLiteral("Off")};
    int choosable = 1;
    if (item) {
        for (const SubtitleOption& option : item->subtitles)
            entries << option.name();
        choosable = static_cast<int>(entries.size());
        for (const SubtitleStream& stream : item->picture_subtitles)
            entries << picture_subtitle_name(stream);
    }
    QStringList listed;
    for (int row = 0; row < subtitle_track_combo->count(); ++row)
        listed << subtitle_track_combo->itemText(row);
    // Holds to the end of the function, covering the refill and the selection below; clear() and
    // the first addItem() change the current index by themselves.
    const QSignalBlocker quiet_tracks(subtitle_track_combo);
    if (listed != entries) {
        subtitle_track_combo->clear();
        for (int row = 0; row < entries.size(); ++row) {
            // The row's data is the index into item->subtitles, so row 2 carries 1. Off and the
            // picture rows carry an invalid QVariant instead.
            subtitle_track_combo->addItem(entries[row], row == 0 || row >= choosable ? QVariant() : QVariant(row - 1));
            // A combo box's default model is a QStandardItemModel, which can disable a single row.
            // Giving the box another kind of model would make this cast null.
            if (row >= choosable)
                qobject_cast<QStandardItemModel*>(subtitle_track_combo->model())->item(row)->setEnabled(false);
        }
    }
    // Off takes row 0, so subtitle 0 is selected as row 1. This stands outside the refill because
    // the choice can change while the entries stay the same.
    const int shown = item && item->shown() ? *item->shown_subtitle + 1 : 0;
    if (subtitle_track_combo->currentIndex() != shown)
        subtitle_track_combo->setCurrentIndex(shown);
    subtitle_track_combo->setEnabled(item != nullptr);

    const double delay = item ? item->subtitle_delay.count() : 0.0;
    if (subtitle_delay_box->value() != delay) {
        const QSignalBlocker quiet(subtitle_delay_box);
        subtitle_delay_box->setValue(delay);
    }
    for (QWidget* delay : {static_cast<QWidget*>(subtitle_delay_box), static_cast<QWidget*>(earlier_button),
                           static_cast<QWidget*>(later_button)})
        delay->setEnabled(item != nullptr);

    const QStringList sounds = item ? sound_track_names(item->sounds) : QStringList();
    QStringList offered;
    for (int row = 0; row < sound_track_combo->count(); ++row)
        offered << sound_track_combo->itemText(row);
    const QSignalBlocker quiet_sounds(sound_track_combo);
    if (offered != sounds) {
        sound_track_combo->clear();
        sound_track_combo->addItems(sounds);
    }
    if (item && !sounds.isEmpty()) {
        // Filled with the sound streams alone, to ask which one would be picked for the system's
        // language when the item holds no choice of its own. If that gives no answer either, the
        // first row is selected.
        MediaInfo info;
        info.audio_streams = item->sounds;
        const int playing = item->sound.value_or(chosen_audio_stream(info, QLocale::system()).value_or(0));
        if (sound_track_combo->currentIndex() != playing)
            sound_track_combo->setCurrentIndex(playing);
    }
    // One sound leaves nothing to choose.
    sound_track_combo->setEnabled(sounds.size() > 1);
}

void MainWindow::_remove_selected()
{
    const int row = up_next->currentRow();
    if (row < 0)
        return;
    // Reverses the offset used in _draw_queue: row 0 is the entry after the current one, so with
    // current 2, row 1 removes entry 4.
    _core->remove(_core->state().current + 1 + row);
}

void MainWindow::_show_play_button(bool playing)
{
    is_playing = playing;
    // The text names what a click will do, not what the TV is doing.
    play_button->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// In the failed phase _on_state has the message to show, so a cast_failed event is told here only
// in the other phases; otherwise the same failure would open two boxes.
void MainWindow::_on_event(const PlayerEvent& event)
{
    // The core's state was drawn before its event arrives.
    // A failed cast that left the movie before it playing is no failed
    // state; its message comes with the event.
    if (event.kind == PlayerEvent::Kind::cast_failed && _core->state().phase != PlayerPhase::failed)
        _on_error(event.message);
    // Not the start-failure path: the cast did start, and the TV plays on
    // through what was converted, so the buttons stay as they are.
    if (event.kind == PlayerEvent::Kind::conversion_interrupted)
        _tell(event.message);
}

void MainWindow::_on_state(const PlayerState& state)
{
    // _drawn takes the new state before any widget is touched, while the old one is kept for the
    // comparisons below. A state that arrived during the drawing would thus be compared with this
    // one.
    const PlayerState before = std::exchange(_drawn, state);
    _draw_devices(state, before);
    _draw_queue(state);
    // Comes before the phase texts, so a phase change in the same state that writes a status of
    // its own replaces the notice.
    if (state.notice != before.notice && !state.notice.isEmpty())
        status_label->setText(state.notice);
    // The phase alone is not enough: a second restart can go from preparing to preparing with only
    // restart_at changed. Position and volume are left out, so the TV's regular reports do not
    // write the status text again.
    const bool changed = state.phase != before.phase || state.restart_at != before.restart_at ||
                         state.ending != before.ending || state.failure != before.failure ||
                         state.stepping_down != before.stepping_down;
    if (changed) {
        switch (state.phase) {
            case PlayerPhase::idle:
                break;
            case PlayerPhase::preparing:
                stop_button->setEnabled(true);
                if (state.stepping_down) {
                    status_label->setText(
                        QStringLiteral("The TV could not play this file as it is; converting it\u2026"));
                } else if (state.restart_at) {
                    status_label->setText(QStringLiteral("Restarting stream at ") + format_time(*state.restart_at) +
                                          QStringLiteral("\u2026"));
                }
                // A restart inside a running cast leaves these two buttons as they are; they are
                // locked only for a new cast.
                if (!state.restart_at) {
                    cast_button->setEnabled(false);
                    refresh_button->setEnabled(false);
                }
                break;
            case PlayerPhase::playing:
                // Only the step out of preparing means that a cast has started. Going from paused
                // to playing turns the play button and leaves the status text alone.
                if (before.phase == PlayerPhase::preparing) {
                    const QString mode = state.mode == CastMode::live ? QStringLiteral("Live conversion")
                                                                      : QStringLiteral("Direct play");
                    status_label->setText(QStringLiteral("Playing \u2014 ") + mode);
                    // Zero stands for a duration not known, and the label then keeps its text.
                    if (state.duration != Seconds(0))
                        duration_label->setText(format_time(state.duration));
                    cast_button->setEnabled(true);
                    refresh_button->setEnabled(true);
                    stop_button->setEnabled(true);
                }
                _show_play_button(true);
                break;
            case PlayerPhase::paused:
                _show_play_button(false);
                break;
            case PlayerPhase::stopped:
                // The buttons were locked for the new cast, and after a stop no playing state
                // follows to unlock them.
                if (before.preparing_new_cast()) {
                    cast_button->setEnabled(true);
                    refresh_button->setEnabled(true);
                }
                status_label->setText(QStringLiteral("Stopped"));
                stop_button->setEnabled(false);
                _show_play_button(false);
                break;
            case PlayerPhase::ended:
                if (state.ending)
                    status_label->setText(cast_ending_text(*state.ending, state.device_name));
                _show_play_button(false);
                break;
            case PlayerPhase::failed:
                stop_button->setEnabled(false);
                // Unlocks the cast and refresh buttons besides showing the message.
                _on_error(state.failure);
                break;
        }
    }
    // What the TV reports; nothing before the first connection.
    if (state.controls_held)
        play_button->setEnabled(false);
    if (!state.device_reported)
        return;
    current_label->setText(format_time(state.position));
    if (state.duration != Seconds(0)) {
        duration_label->setText(format_time(state.duration));
        // While the user drags, the handle is theirs; writing the position would pull it away from
        // the pointer with each report. The time label goes on showing the TV's position.
        if (!user_dragging)
            progress->setValue(position_slider_value(state.position, state.duration));
    }
    // The same care for the volume, here judged by the slider itself.
    if (!volume->isSliderDown())
        volume->setValue(volume_slider_value(state.volume));
    // Reached only after the TV has reported, while a hold disables the button above even before
    // that.
    if (!state.controls_held)
        play_button->setEnabled(true);
}

void MainWindow::toggle_playback()
{
    _core->toggle_playback();
}

void MainWindow::seek_relative(Seconds step)
{
    _core->jump(step);
}

void MainWindow::_drag_started()
{
    user_dragging = true;
}

void MainWindow::_drag_finished()
{
    // Cleared first, so that states drawn from the seek on move the slider again.
    user_dragging = false;
    const Seconds duration = _core->state().duration;
    // Without a duration the slider's place stands for no time, and letting go of it seeks
    // nowhere.
    if (duration != Seconds(0))
        _seek_to(slider_seek_target(duration, progress->value()));
}

void MainWindow::_seek_to(Seconds target)
{
    _core->seek(target);
}

void MainWindow::stop_casting()
{
    _core->stop();
}

void MainWindow::_volume_released()
{
    // The slider counts in percent and the core in fractions: 35 becomes 0.35. Dividing by 100.0
    // matters, as 35 / 100 in integers would give 0.
    _core->set_volume(volume->value() / 100.0);
}

}  // namespace reelhome
