// How long the user waits after "Cast movie" until the TV is told to load:
// direct play of an .mp4, live conversion of a 1080p .mkv, and the restart
// that "+30 s" makes in live conversion. The live figures are set against
// bare ffmpeg reaching its first segment with the same command line, run in
// the same session, so the app's own share (connect, probe, encoder listing,
// readiness polling, load) shows as the ratio's distance from 1.
#include "bare_ffmpeg.h"
#include "bench_stats.h"

#include "cast_service.h"
#include "child_process.h"
#include "hls_transcoder.h"
#include "journey_support.h"
#include "locate_binary.h"
#include "main_window.h"
#include "modal_catcher.h"
#include "probe.h"
#include "test_movies.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;
using reelhome::bench::Clock;
using reelhome::bench::bare_ffmpeg_first_segment;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

constexpr int runs = 5;



[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "e2e_cast_start_bench: %s\n", what);
    std::exit(1);
}

// Runs the event loop closely (2 ms) until `done`; fails the run after
// `limit`.
void run_until(const std::function<bool()>& done, std::chrono::seconds limit, const char* what)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
}


}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (qEnvironmentVariableIntValue("REELHOME_SIM_COUNT") < 1)
        fail("run me through bench/e2e/run.sh");
    const auto ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        fail("needs ffmpeg");

    QTemporaryDir work;
    const QString direct_movie = QDir(work.path()).filePath(QStringLiteral("direct.mp4"));
    const QString live_movie = QDir(work.path()).filePath(QStringLiteral("live.mkv"));
    {
        MovieMaker maker;
        MovieRecipe direct;
        direct.width = 640;
        direct.height = 360;
        direct.frame_rate = 25;
        direct.seconds = 40;
        maker.start(direct_movie, direct);
        MovieRecipe live = direct;
        live.width = 1920;
        live.height = 1080;
        live.audio_codec = QStringLiteral("ac3");
        maker.start(live_movie, live);
        maker.wait_all(600000);
    }
    const QString encoder = HLSTranscoder::_select_encoder(*ffmpeg);

    MainWindow window(MainWindow::StartupOptions{false});
    ModalCatcher boxes(&window);
    window.show();
    const std::vector<CastDevice> found = window.cast_service->discover(2.0);
    if (found.empty())
        fail("the simulated TV was not found");
    window._on_devices(QList<CastDevice>(found.begin(), found.end()));
    const SimLog tv = sim_log_for_uuid(found.front().uuid);

    auto loads = [&] { return received(tv, QStringLiteral("media"), QStringLiteral("LOAD")).size(); };
    auto playing = [&](const QString& mode) {
        return [&window, mode] { return window.status_label->text() == QStringLiteral("Playing \u2014 ") + mode; };
    };
    // From the click to the TV logging the LOAD; then the preparation is let
    // finish so the next run starts from rest.
    auto time_to_load = [&](QPushButton* button, const QString& mode) {
        const std::size_t before = loads();
        const auto start = Clock::now();
        button->click();
        run_until([&] { return loads() > before || !boxes.boxes.empty(); }, 120s, "no LOAD arrived");
        const double elapsed = seconds_since(start);
        if (!boxes.boxes.empty())
            fail(boxes.boxes.front().text.toUtf8().constData());
        run_until(playing(mode), 60s, "the cast did not start");
        return elapsed;
    };

    const QString direct_mode = QStringLiteral("Direct play");
    const QString live_mode = QStringLiteral("Live conversion");
    std::vector<double> direct_times, live_times, restart_times, bare_start_times, bare_restart_times;
    std::vector<double> probe_times, listing_times;
    // Interleaved, so a change in machine load hits every figure alike.
    for (int run = 0; run < runs; ++run) {
        window._set_movie(direct_movie);
        direct_times.push_back(time_to_load(window.cast_button, direct_mode));
        window.stop_casting();

        bare_start_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, live_movie, 0.0));
        window._set_movie(live_movie);
        live_times.push_back(time_to_load(window.cast_button, live_mode));
        restart_times.push_back(time_to_load(window.forward_button, live_mode));
        const double offset = window.transcode_offset();
        window.stop_casting();
        bare_restart_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, live_movie, offset));

        // Two of the steps the app adds before ffmpeg starts, timed alone.
        auto step = Clock::now();
        probe_media(live_movie);
        probe_times.push_back(seconds_since(step));
        step = Clock::now();
        HLSTranscoder::_select_encoder(*ffmpeg);
        listing_times.push_back(seconds_since(step));
    }

    const double bare_start = median(bare_start_times);
    const double bare_restart = median(bare_restart_times);
    std::printf("from the click to the TV's LOAD (median of %d runs, encoder %s)\n", runs,
                encoder.toUtf8().constData());
    std::printf("  direct play, 640x360 .mp4          %8.3f s\n", median(direct_times));
    std::printf("  live conversion, 1080p .mkv        %8.3f s   bare ffmpeg to first segment %8.3f s   ratio %6.2f\n",
                median(live_times), bare_start, median(live_times) / bare_start);
    std::printf("  \"+30 s\" restart in live conversion %8.3f s   bare ffmpeg from that time   %8.3f s   ratio %6.2f\n",
                median(restart_times), bare_restart, median(restart_times) / bare_restart);
    std::printf("  of the app's share: probe %.3f s, encoder listing %.3f s\n", median(probe_times),
                median(listing_times));
    window.close();
    return 0;
}
