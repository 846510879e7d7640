#pragma once

#include "app_signals.h"
#include "cast_device.h"
#include "cast_start_result.h"
#include "casting_session.h"
#include "media_info.h"
#include "task_cancelled.h"
#include "worker_pool.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace reelhome {

class CastPlatform;
class CastService;
class HLSTranscoder;
class LocalMediaServer;
class OwnedTempDirectory;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Throws when the subtitle directory cannot be created or the media
    // server cannot start; nothing is shown then.
    explicit MainWindow(QWidget* parent = nullptr);

    // Tests build windows that must not search the real network, or that
    // find their receivers another way.
    struct StartupOptions {
        bool first_discovery = true;
        // How long a loaded movie may take to start on the TV.
        double cast_load_wait_seconds = 20.0;
        // Where receivers are found; none means the network's mDNS.
        std::shared_ptr<CastPlatform> cast_platform = nullptr;
    };
    explicit MainWindow(StartupOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class MainWindowTestAccess;

    void _build_ui();
    void _style_ui();

    // Runs `fn` on the worker pool; its result or failure comes back to the
    // GUI thread as `success_signal` or task_error.
    template <typename Result>
    void _run(std::function<Result()> fn, void (AppSignals::*success_signal)(Result));

    CastStartResult _prepare_and_cast(const CastDevice& device, double start_at);
    double _known_duration();

    // The guarded fields shared with background tasks, each copied whole.
    QList<CastDevice> devices() const { return _session->devices(); }
    std::optional<QString> movie_path() const { return _session->movie_path(); }
    std::optional<QString> subtitle_path() const { return _session->subtitle_path(); }
    std::optional<MovieSubtitleChoice> _movie_subtitle() const { return _session->movie_subtitle(); }
    std::optional<MediaInfo> media_info() const { return _session->media_info(); }
    bool transcoding() const { return _session->transcoding(); }
    double transcode_offset() const { return _session->transcode_offset(); }
    const QString& subtitle_root() const { return _session->subtitle_root; }
    PreparationTimings _last_preparation_timings() const { return _session->last_timings(); }

    std::shared_ptr<CastService> cast_service;
    std::shared_ptr<LocalMediaServer> media_server;
    std::shared_ptr<HLSTranscoder> transcoder;
    std::unique_ptr<WorkerPool> executor;
    std::shared_ptr<AppSignals> signals;
    QTimer* timer = nullptr;

    bool user_dragging = false;
    bool is_playing = false;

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

private Q_SLOTS:
    void refresh_devices();
    void _on_devices(QList<reelhome::CastDevice> devices);
    void choose_movie();
    void _set_movie(const QString& path);
    void choose_subtitle();
    void clear_subtitle();
    void _set_subtitle(const QString& path);
    void _on_movie_subtitles(reelhome::MovieSubtitleLook found);
    void start_casting();
    void _on_casting_started(reelhome::CastStartResult result);
    void _on_error(const QString& message);
    void toggle_playback();
    void seek_relative(double step);
    void _drag_started();
    void _drag_finished();
    void _seek_to(double target);
    void _poll_status();
    void stop_casting();
    void _volume_released();
    void _on_conversion_interrupted(const QString& message);

private:
    QString _open_file(const QString& caption, const QString& directory, const QString& filter);
    void _install_shortcuts();
    QPushButton* _shortcut_button(const QKeyEvent& key) const;
    void _show_subtitle_name(const QString& text);
    void _forget_movie_subtitles();
    void _look_for_movie_subtitles(const QString& movie);

    // Locked for the window's life; removed by the close.
    std::unique_ptr<OwnedTempDirectory> _subtitle_folder;
    std::shared_ptr<CastingSession> _session;
    std::uint64_t _subtitle_look = 0;
    bool _closed = false;
    // From the start of "Cast movie" until its outcome is shown.
    bool _preparing = false;
    // While true, the poll reports how the movie ended on the TV; set when a
    // cast starts, cleared once its end is shown or the user acts.
    bool _watching_cast = false;
    // The movie ended on the TV: the device's later states are someone
    // else's and no longer drive the play button.
    bool _cast_ended = false;
    QString _cast_device_name;
};

template <typename Result>
void MainWindow::_run(std::function<Result()> fn, void (AppSignals::*success_signal)(Result))
{
    // The task holds the signals object and the session, not the window: a
    // completion after the window is gone finds no receiver and goes nowhere.
    executor->submit([fn = std::move(fn), signals = signals, session = _session, success_signal] {
        try {
            Result result = fn();
            if (session->closing())
                return;
            Q_EMIT(signals.get()->*success_signal)(std::move(result));
        } catch (const TaskCancelled&) {
            // Closing or superseded: the user expects silence.
        } catch (const std::exception& failure) {
            if (session->closing())
                return;
            try {
                Q_EMIT signals->task_error(QString::fromUtf8(failure.what()));
            } catch (...) {
            }
        } catch (...) {
            if (session->closing())
                return;
            try {
                Q_EMIT signals->task_error(QString());
            } catch (...) {
            }
        }
    });
}

}  // namespace reelhome
