#include "main_window.h"

#include "cast_ending.h"
#include "cast_service.h"
#include "embedded_subtitles.h"
#include "format_time.h"
#include "hls_transcoder.h"
#include "playback_math.h"
#include "style_sheet.h"
#include "subtitles.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Device discovery, file choice, the start of a cast and playback control.
// All of it runs on the GUI thread; only discovery and preparations go to
// the worker pool.
namespace reelhome {

void MainWindow::refresh_devices()
{
    refresh_button->setEnabled(false);
    device_combo->clear();
    device_combo->addItem(QStringLiteral("Searching\u2026"));
    status_label->setText(QStringLiteral("Looking for Cast devices on this Wi\u2011Fi\u2026"));
    _run<QList<CastDevice>>(
        [service = cast_service] {
            const std::vector<CastDevice> found = service->discover(8.0);
            return QList<CastDevice>(found.begin(), found.end());
        },
        &AppSignals::discovery_done);
}

void MainWindow::_on_devices(QList<CastDevice> found)
{
    _session->set_devices(found);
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
    _session->set_movie_path(path);
    movie_label->setText(QFileInfo(path).fileName());
    movie_label->setToolTip(QFileInfo(path).fileName());
    const std::optional<QString> sidecar = find_sidecar_subtitle(path);
    _session->set_subtitle_path(sidecar);
    _forget_movie_subtitles();
    if (sidecar) {
        _show_subtitle_name(QFileInfo(*sidecar).fileName() + QStringLiteral(" (auto-detected)"));
    } else {
        _show_subtitle_name(QStringLiteral("Optional \u2014 matching .srt files are detected automatically"));
        _look_for_movie_subtitles(path);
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
    ++_subtitle_look;
    _session->set_movie_subtitle(std::nullopt);
}

void MainWindow::_look_for_movie_subtitles(const QString& movie)
{
    // ffprobe may take seconds on a large file or a slow disk; the window
    // stays usable and the label changes when the answer comes.
    const std::uint64_t look = _subtitle_look;
    _run<MovieSubtitleLook>(
        [movie, look] {
            MovieSubtitleLook found{look, movie, std::nullopt};
            try {
                found.stream = choose_subtitle_stream(find_text_subtitle_streams(movie), QLocale::system());
            } catch (...) {
                // No subtitles from the movie, as for a movie without any.
            }
            return found;
        },
        &AppSignals::movie_subtitles_found);
}

void MainWindow::_on_movie_subtitles(MovieSubtitleLook found)
{
    if (found.look != _subtitle_look || !found.stream)
        return;
    _session->set_movie_subtitle(MovieSubtitleChoice{found.movie, found.stream->index});
    _show_subtitle_name(subtitle_stream_name(*found.stream) + QStringLiteral(" \u2014 from the movie"));
}

void MainWindow::choose_subtitle()
{
    const std::optional<QString> movie = movie_path();
    const QString start = movie ? QFileInfo(*movie).absolutePath() : QDir::homePath();
    const QString path = _open_file(QStringLiteral("Choose subtitles"), start,
                                    QStringLiteral("Subtitle files (*.srt *.vtt);;All files (*)"));
    if (path.isEmpty())
        return;
    _set_subtitle(path);
}

void MainWindow::_set_subtitle(const QString& path)
{
    _session->set_subtitle_path(path);
    _forget_movie_subtitles();
    _show_subtitle_name(QFileInfo(path).fileName());
}

void MainWindow::clear_subtitle()
{
    _session->set_subtitle_path(std::nullopt);
    _forget_movie_subtitles();
    _show_subtitle_name(QStringLiteral("No subtitles"));
}

void MainWindow::start_casting()
{
    if (!movie_path()) {
        QMessageBox::information(this, QStringLiteral("Choose a movie"), QStringLiteral("Select a movie file first."));
        return;
    }
    const int index = device_combo->currentIndex();
    const QList<CastDevice> known = devices();
    if (index < 0 || index >= known.size()) {
        QMessageBox::information(this, QStringLiteral("Choose a TV"),
                                 QStringLiteral("Refresh and select a Cast device first."));
        return;
    }
    cast_button->setEnabled(false);
    refresh_button->setEnabled(false);
    status_label->setText(QStringLiteral("Preparing the movie\u2026"));
    _preparing = true;
    _watching_cast = false;
    _cast_ended = false;
    const CastDevice device = known.at(index);
    const std::uint64_t generation = _session->begin_preparation();
    _run<CastStartResult>(
        [session = _session, device, generation] { return session->prepare_and_cast(device, 0.0, generation); },
        &AppSignals::casting_done);
}

void MainWindow::_on_casting_started(CastStartResult result)
{
    status_label->setText(QStringLiteral("Playing \u2014 ") + result.mode.value_or(QStringLiteral("Cast")));
    if (result.duration != 0.0)
        duration_label->setText(format_time(result.duration));
    is_playing = true;
    play_button->setText(QStringLiteral("Pause"));
    cast_button->setEnabled(true);
    refresh_button->setEnabled(true);
    stop_button->setEnabled(true);
    _preparing = false;
    _watching_cast = true;
    _cast_ended = false;
    _cast_device_name = result.device_name;
}

// The playback handlers below make Cast calls whose failures are not shown:
// a failed call ends the handler there, leaving the window as it was. Each
// catches at its edge because no exception may cross Qt's event loop.

void MainWindow::toggle_playback()
{
    // After the movie ended on the TV there is no media of ours to resume or
    // pause; the next "Cast movie" starts it again.
    if (_cast_ended)
        return;
    try {
        if (is_playing) {
            cast_service->pause();
            is_playing = false;
            play_button->setText(QStringLiteral("Play"));
        } else {
            cast_service->play();
            is_playing = true;
            play_button->setText(QStringLiteral("Pause"));
        }
    } catch (...) {
    }
}

void MainWindow::seek_relative(double step)
{
    double current = 0.0;
    try {
        const CastStatus status = cast_service->status();
        current = (status.empty() ? 0.0 : status.current_time) + transcode_offset();
    } catch (...) {
        return;
    }
    _seek_to(relative_seek_target(current, step));
}

void MainWindow::_drag_started()
{
    user_dragging = true;
}

void MainWindow::_drag_finished()
{
    user_dragging = false;
    double duration = 0.0;
    try {
        duration = _known_duration();
    } catch (...) {
        return;
    }
    if (duration != 0.0)
        _seek_to(slider_seek_target(duration, progress->value()));
}

double MainWindow::_known_duration()
{
    const std::optional<MediaInfo> info = media_info();
    if (info && info->duration && *info->duration != 0.0)
        return *info->duration;
    const CastStatus status = cast_service->status();
    return status.empty() ? 0.0 : status.duration;
}

void MainWindow::_seek_to(double target)
{
    if (!transcoding()) {
        try {
            cast_service->seek(target);
        } catch (...) {
        }
        return;
    }
    if (!movie_path() || devices().isEmpty())
        return;
    const int index = device_combo->currentIndex();
    if (index < 0 || index >= devices().size())
        return;
    status_label->setText(QStringLiteral("Restarting stream at ") + format_time(target) + QStringLiteral("\u2026"));
    play_button->setEnabled(false);
    // The restart stops the old stream on the TV; that is no ending to report.
    _watching_cast = false;
    _cast_ended = false;
    const std::uint64_t generation = _session->begin_preparation();
    _run<CastStartResult>(
        [session = _session, index, target, generation] {
            // The device is looked up when the task begins: a discovery that
            // ended meanwhile may have changed what the position stands for.
            const QList<CastDevice> known = session->devices();
            if (index >= known.size())
                throw std::runtime_error("This device is no longer available. Refresh the device list.");
            return session->prepare_and_cast(known.at(index), target, generation);
        },
        &AppSignals::casting_done);
}

void MainWindow::_poll_status()
{
    // The transcoder ends a conversion that would fill the disk on a thread
    // of its own; the poll is where the window learns of it.
    if (const std::optional<QString> interruption = transcoder->take_interruption())
        _on_conversion_interrupted(*interruption);

    CastStatus status;
    double duration = 0.0;
    try {
        status = cast_service->status();
        if (status.empty())
            return;
        duration = _known_duration();
    } catch (...) {
        return;  // a poll that cannot read the device changes nothing
    }
    const double current = status.current_time + transcode_offset();
    current_label->setText(format_time(current));
    if (duration != 0.0) {
        duration_label->setText(format_time(duration));
        if (!user_dragging)
            progress->setValue(position_slider_value(current, duration));
    }
    if (_watching_cast) {
        if (const std::optional<QString> ending = cast_ending_text(status, _cast_device_name)) {
            _watching_cast = false;
            _cast_ended = true;
            status_label->setText(*ending);
            is_playing = false;
            play_button->setText(QStringLiteral("Play"));
        }
    }
    // Once the movie has ended, whatever the TV plays is not ours to pause.
    if (!_cast_ended && status.player_state == QStringLiteral("PLAYING")) {
        is_playing = true;
        play_button->setText(QStringLiteral("Pause"));
    } else if (!_cast_ended && status.player_state == QStringLiteral("PAUSED")) {
        is_playing = false;
        play_button->setText(QStringLiteral("Play"));
    }
    if (!volume->isSliderDown())
        volume->setValue(volume_slider_value(status.volume));
    play_button->setEnabled(true);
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
    // A preparation still running would load the movie after "Stopped";
    // cancelled first, it takes the transcoder's stop below quietly.
    _session->cancel_preparations();
    _watching_cast = false;
    if (_preparing) {
        _preparing = false;
        cast_button->setEnabled(true);
        refresh_button->setEnabled(true);
    }
    try {
        cast_service->stop();
        transcoder->stop();
    } catch (...) {
        return;
    }
    status_label->setText(QStringLiteral("Stopped"));
    stop_button->setEnabled(false);
    is_playing = false;
    play_button->setText(QStringLiteral("Play"));
}

void MainWindow::_volume_released()
{
    try {
        cast_service->set_volume(volume->value() / 100.0);
    } catch (...) {
    }
}

}  // namespace reelhome
