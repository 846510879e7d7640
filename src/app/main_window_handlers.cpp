#include "main_window.h"

#include "cast_ending.h"
#include "embedded_subtitles.h"
#include "format_time.h"
#include "movie_file_check.h"
#include "playback_math.h"
#include "player_core.h"
#include "style_sheet.h"
#include "subtitles.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <exception>
#include <utility>

// Device discovery, file choice, the commands to the casting core and the
// drawing of its state. All of it runs on the GUI thread and waits for
// nothing: the core does the waiting on threads of its own.
namespace reelhome {

void MainWindow::refresh_devices()
{
    refresh_button->setEnabled(false);
    device_combo->clear();
    device_combo->addItem(QStringLiteral("Searching\u2026"));
    status_label->setText(QStringLiteral("Looking for Cast devices on this Wi\u2011Fi\u2026"));
    _core->discover(8.0);
}

void MainWindow::_on_devices(QList<CastDevice> found)
{
    devices = found;
    device_combo->clear();
    for (const CastDevice& device : found)
        device_combo->addItem(device.name + QStringLiteral(" \u2014 ") + device.model);
    if (found.isEmpty()) {
        device_combo->addItem(QStringLiteral("No Cast devices found"));
        status_label->setText(QStringLiteral("No TV found. Check Wi\u2011Fi and macOS Local Network permission."));
    } else {
        const auto count = found.size();
        status_label->setText(
            QStringLiteral("Found %1 Cast device%2.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")));
    }
    refresh_button->setEnabled(true);
}

void MainWindow::choose_movie()
{
    const QString path =
        _open_file(QStringLiteral("Choose a movie"), QDir::home().filePath(QStringLiteral("Movies")),
                   QStringLiteral("Video files (*.mp4 *.m4v *.mov *.mkv *.avi *.webm *.ts *.mts *.m2ts);;"
                                  "All files (*)"));
    if (path.isEmpty())
        return;
    _set_movie(path);
}

void MainWindow::open_movie(const QString& path)
{
    try {
        check_movie_file(path);
    } catch (const std::exception& unreadable) {
        QMessageBox::critical(this, QStringLiteral("Reelhome"), QString::fromUtf8(unreadable.what()));
        return;
    }
    _set_movie(path);
}

void MainWindow::open_movies(const QStringList& paths)
{
    if (!paths.isEmpty())
        open_movie(paths.constFirst());
}

void MainWindow::queue_movies(const QStringList& paths)
{
    if (!movie_path && !paths.isEmpty())
        open_movie(paths.constFirst());
}

QString MainWindow::_open_file(const QString& caption, const QString& directory, const QString& filter)
{
    // As QFileDialog::getOpenFileName, with a style sheet of its own.
    QFileDialog dialog(this, caption, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setStyleSheet(file_dialog_style_sheet());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void MainWindow::_set_movie(const QString& path)
{
    movie_path = path;
    movie_label->setText(QFileInfo(path).fileName());
    movie_label->setToolTip(QFileInfo(path).fileName());
    const std::optional<QString> sidecar = find_sidecar_subtitle(path);
    subtitle_path = sidecar;
    _forget_movie_subtitles();
    if (sidecar) {
        _show_subtitle_name(QFileInfo(*sidecar).fileName() + QStringLiteral(" (auto-detected)"));
    } else {
        _show_subtitle_name(QStringLiteral("Optional \u2014 matching .srt files are detected automatically"));
        _core->look_for_movie_subtitles(path);
    }
    status_label->setText(QStringLiteral("Movie selected. Ready to cast."));
}

void MainWindow::_show_subtitle_name(const QString& text)
{
    subtitle_label->setText(text);
    subtitle_label->setToolTip(text);
}

void MainWindow::_forget_movie_subtitles()
{
    // Answers of looks still running are for a choice the user has replaced.
    _core->forget_movie_subtitles();
    _movie_subtitle.reset();
}

void MainWindow::_on_movie_subtitles(MovieSubtitleLook found)
{
    if (!found.stream || movie_path != found.movie || subtitle_path)
        return;
    _movie_subtitle = MovieSubtitleChoice{found.movie, found.stream->index};
    _show_subtitle_name(subtitle_stream_name(*found.stream) + QStringLiteral(" \u2014 from the movie"));
}

void MainWindow::choose_subtitle()
{
    const std::optional<QString> movie = movie_path;
    const QString start = movie ? QFileInfo(*movie).absolutePath() : QDir::homePath();
    const QString path = _open_file(QStringLiteral("Choose subtitles"), start,
                                    QStringLiteral("Subtitle files (*.srt *.vtt);;All files (*)"));
    if (path.isEmpty())
        return;
    _set_subtitle(path);
}

void MainWindow::_set_subtitle(const QString& path)
{
    subtitle_path = path;
    _forget_movie_subtitles();
    _show_subtitle_name(QFileInfo(path).fileName());
}

void MainWindow::clear_subtitle()
{
    subtitle_path.reset();
    _forget_movie_subtitles();
    _show_subtitle_name(QStringLiteral("No subtitles"));
}

void MainWindow::start_casting()
{
    if (!movie_path) {
        QMessageBox::information(this, QStringLiteral("Choose a movie"), QStringLiteral("Select a movie file first."));
        return;
    }
    const int index = device_combo->currentIndex();
    if (index < 0 || index >= devices.size()) {
        QMessageBox::information(this, QStringLiteral("Choose a TV"),
                                 QStringLiteral("Refresh and select a Cast device first."));
        return;
    }
    CastRequest request;
    request.movie = *movie_path;
    request.subtitle_file = subtitle_path;
    // A chosen file wins; a stream found inside an earlier movie is no use.
    if (!subtitle_path && _movie_subtitle && _movie_subtitle->movie == *movie_path)
        request.movie_subtitle = _movie_subtitle;
    request.device = devices.at(index);
    cast_button->setEnabled(false);
    refresh_button->setEnabled(false);
    status_label->setText(QStringLiteral("Preparing the movie\u2026"));
    _core->cast(std::move(request));
}

void MainWindow::_show_play_button(bool playing)
{
    is_playing = playing;
    play_button->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void MainWindow::_on_state(const PlayerState& state)
{
    const PlayerState before = std::exchange(_drawn, state);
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
                if (!state.restart_at) {
                    cast_button->setEnabled(false);
                    refresh_button->setEnabled(false);
                }
                break;
            case PlayerPhase::playing:
                if (before.phase == PlayerPhase::preparing) {
                    const QString mode = state.mode == CastMode::live ? QStringLiteral("Live conversion")
                                                                      : QStringLiteral("Direct play");
                    status_label->setText(QStringLiteral("Playing \u2014 ") + mode);
                    if (state.duration != 0.0)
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
                _on_error(state.failure);
                break;
        }
    }
    // What the TV reports; nothing before the first connection.
    if (state.controls_held)
        play_button->setEnabled(false);
    if (!state.tv_reported)
        return;
    current_label->setText(format_time(state.position));
    if (state.duration != 0.0) {
        duration_label->setText(format_time(state.duration));
        if (!user_dragging)
            progress->setValue(position_slider_value(state.position, state.duration));
    }
    if (!volume->isSliderDown())
        volume->setValue(volume_slider_value(state.volume));
    if (!state.controls_held)
        play_button->setEnabled(true);
}

void MainWindow::toggle_playback()
{
    _core->toggle_playback();
}

void MainWindow::seek_relative(double step)
{
    _core->jump(step);
}

void MainWindow::_drag_started()
{
    user_dragging = true;
}

void MainWindow::_drag_finished()
{
    user_dragging = false;
    const double duration = _core->known_duration();
    if (duration != 0.0)
        _seek_to(slider_seek_target(duration, progress->value()));
}

void MainWindow::_seek_to(double target)
{
    _core->seek(target);
}

void MainWindow::_on_conversion_interrupted(const QString& message)
{
    // Not the start-failure path: the cast did start, and the TV plays on
    // through what was converted, so the buttons stay as they are.
    status_label->setText(QStringLiteral("Live conversion stopped: the disk is almost full"));
    QMessageBox::critical(this, QStringLiteral("Reelhome"), message);
}

void MainWindow::stop_casting()
{
    _core->stop();
}

void MainWindow::_volume_released()
{
    _core->set_volume(volume->value() / 100.0);
}

}  // namespace reelhome
