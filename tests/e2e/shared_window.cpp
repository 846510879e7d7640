#include "shared_window.h"

#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "player/player_core.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/simulated_tv.h"
#include "support/test_subtitles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace reelhome::testing {

namespace {

QStringList combo_entries(const QComboBox& combo)
{
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i)
        entries << combo.itemText(i);
    return entries;
}

}  // namespace

QString cast_in(MainWindow& window, const QString& movie)
{
    test_access(window).set_movie(movie);
    test_access(window).cast_button()->click();
    wait_until(
        [&] {
            const QString status = test_access(window).status_label()->text();
            return status.startsWith(QStringLiteral("Playing \u2014 ")) ||
                   status == QStringLiteral("Could not start casting");
        },
        std::chrono::seconds(60));
    // A failure's box is open by now, and does not hold the event loop: the
    // catcher takes it at its next look.
    wait_until([] { return QApplication::activeModalWidget() == nullptr; }, std::chrono::seconds(5));
    return test_access(window).status_label()->text();
}

SharedJourney& SharedJourney::get()
{
    // Lives until the program exits, later than a QApplication made in main, so the window has to
    // go in tear_down and not with this object.
    static SharedJourney journey;
    return journey;
}

void SharedJourney::set_up()
{
    QByteArray root_template = QDir::temp().filePath(QStringLiteral("e2e-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(root_template.data()))
        throw std::runtime_error("cannot make a scratch folder");
    _root = QString::fromLocal8Bit(root_template);
    _movies = scratch_directory(QStringLiteral("movies"));
    // Everything the window puts in the temporary location goes here, away
    // from other programs' "reelhome-" folders.
    qputenv("TMPDIR", scratch_directory(QStringLiteral("tmp")).toLocal8Bit());

    // The movies are made while the window searches for TVs.
    MovieMaker maker;
    maker.start(movie(QStringLiteral("journey.mp4")), MovieRecipe{});
    MovieRecipe live;
    live.audio_codec = QStringLiteral("ac3");
    maker.start(movie(QStringLiteral("journey.mkv")), live);
    // Passes the direct-play rule by its names; no TV decodes its sound.
    maker.start(movie(QStringLiteral("surround.mp4")), live);
    // Big enough that its first segment takes a while (a close can land in
    // the middle of its preparation) and that its conversion is still
    // running when a test stops or closes.
    MovieRecipe slow = live;
    slow.width = 1280;
    slow.height = 720;
    slow.frame_rate = 25;
    slow.seconds = 30;
    maker.start(movie(QStringLiteral("slow.mkv")), slow);
    write_subtitles(movie(QStringLiteral("journey.srt")));
    write_subtitles(movie(QStringLiteral("slow.srt")));

    QElapsedTimer clock;
    clock.start();
    _window = std::make_unique<MainWindow>();
    _catcher = std::make_unique<ModalCatcher>(_window.get());
    // The search begins once the event loop runs, after these connections.
    int reports = 0;
    const QMetaObject::Connection found =
        QObject::connect(&_window->core(), &PlayerCore::state_changed, _window.get(),
                         [&reports, searching = false](const PlayerState& state) mutable {
                             if (searching && !state.discovering)
                                 ++reports;
                             searching = state.discovering;
                         });
    _window->show();

    wait_until([&] { return test_access(*_window).device_combo()->itemText(0) == QStringLiteral("Searching\u2026"); },
               std::chrono::seconds(5));
    _discovery.entries_while_searching = combo_entries(*test_access(*_window).device_combo());
    const bool ended = wait_until(
        [&] {
            return test_access(*_window).refresh_button()->isEnabled() && !_window->core().state().devices.isEmpty();
        },
        std::chrono::seconds(120));
    _discovery.seconds_after_construction = clock.elapsed() / 1000.0;
    _discovery.status = test_access(*_window).status_label()->text();
    _discovery.entries = combo_entries(*test_access(*_window).device_combo());
    if (!ended)
        _discovery.status += QStringLiteral(" (discovery did not end)");

    maker.wait_all();
    // A search run twice alongside the first reports again by now; later
    // searches are the tests' own.
    pump_events(std::chrono::milliseconds(500));
    QObject::disconnect(found);
    _discovery.reports = reports;
}

void SharedJourney::tear_down()
{
    if (_window)
        _window->close();
    _window.reset();
    _catcher.reset();
    // QDir reads an empty path as the current directory, so without this check a call before
    // set_up would delete that.
    if (!_root.isEmpty())
        QDir(_root).removeRecursively();
    _root.clear();
}

void SharedJourney::watch_boxes_of(const QWidget* window)
{
    // The old catcher takes its recorded boxes with it, so references from boxes() end here and
    // counting starts anew.
    _catcher = std::make_unique<ModalCatcher>(window);
}

void SharedJourney::watch_shared_window()
{
    _catcher = std::make_unique<ModalCatcher>(_window.get());
}

QString SharedJourney::movie(const QString& name) const
{
    return QDir(_movies).filePath(name);
}

QString SharedJourney::scratch_directory(const QString& name) const
{
    const QString path = QDir(_root).filePath(name);
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot make " + path.toStdString());
    return path;
}

SimLog SharedJourney::log_of_entry(int index) const
{
    return SimulatedTv::from_test_network(_window->core().state().devices.at(index).uuid).log();
}

QString SharedJourney::cast(const QString& movie)
{
    return cast_in(*_window, movie);
}

ScopedTempDirectory::ScopedTempDirectory(const QString& directory) : _previous(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", directory.toLocal8Bit());
}

ScopedTempDirectory::~ScopedTempDirectory()
{
    qputenv("TMPDIR", _previous);
}

SuiteWindow::SuiteWindow(const QString& name, double load_wait_seconds)
    : _temp(std::make_unique<ScopedTempDirectory>(SharedJourney::get().scratch_directory(name)))
{
    _window = std::make_unique<MainWindow>(MainWindow::StartupOptions{
        .first_discovery = false,
        .cast_load_wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(load_wait_seconds))});
    _window->show();
    const std::vector<CastDevice> found =
        test_access(_window->core()).cast_service()->discover(std::chrono::seconds(2));
    test_access(_window->core()).set_devices(QList<CastDevice>(found.begin(), found.end()));
}

SuiteWindow::~SuiteWindow()
{
    _window->close();
    pump_events(std::chrono::milliseconds(50));
    _window.reset();
}

}  // namespace reelhome::testing
