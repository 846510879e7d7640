// How long the user waits after "Cast movie" until the TV is told to load:
// direct play of an .mp4, live conversion of a 1080p H.264/AC-3 .mkv (the
// picture copied, the sound converted), and the restart that "+30 s" makes
// in live conversion. The live figures are set against bare ffmpeg reaching
// its first segment with the same command line (the floor), run in the same
// session, so the app's own share (connect, probe, keyframe look-up,
// readiness polling, load) shows as the ratio's distance from 1; and against
// the full encode of the picture that every conversion used to be.
//
// Alongside, a 1 ms timer on the GUI thread measures the longest
// time the event loop went without turning during each phase of a live cast
// (the click and its preparation, a restart, the status polls while it
// plays, and "Stop").
#include "bare_ffmpeg.h"
#include "bench_stats.h"
#include "event_loop_wait.h"

#include "app/main_window_test_access.h"
#include "base/child_process.h"
#include "cast/cast_service.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "modal_catcher.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/simulated_tv.h"
#include "transcoder/hls_transcoder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <time.h>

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
using reelhome::bench::bare_ffmpeg_first_segment;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

constexpr int runs = 5;

[[noreturn]] void fail(const char* what)
{
    reelhome::bench::fail_run("e2e_cast_start_bench", what);
}

void run_until(const std::function<bool()>& done, std::chrono::seconds limit, const char* what)
{
    reelhome::bench::run_until("e2e_cast_start_bench", done, limit, what);
}

// Ticks whenever the GUI thread's event loop turns; the longest gap between
// two ticks is the longest the window could not answer the user. A 1 ms
// precise timer rather than a zero-interval one: the latter keeps the GUI
// thread spinning and takes a core from ffmpeg, which bare ffmpeg, timed
// while the loop sleeps, never has to share.
class LoopWatch {
public:
    struct Block {
        double wall = 0;
        double cpu = 0;  // of the GUI thread in that gap: real work, not waiting for a core
    };

    LoopWatch()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = thread_cpu();
            const double gap = std::chrono::duration<double>(now - _last).count();
            if (gap > _longest.wall)
                _longest = Block{gap, cpu - _last_cpu};
            _last = now;
            _last_cpu = cpu;
        });
        _timer.start();
    }
    // Starts a new phase and returns the longest gap of the one before.
    Block take()
    {
        const Block longest = _longest;
        _longest = Block{};
        skip();
        return longest;
    }
    // The bench's own work on the GUI thread (its nap, reading the TV's log)
    // is no block of the window's.
    void skip()
    {
        _last = Clock::now();
        _last_cpu = thread_cpu();
    }

private:
    static double thread_cpu()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    QTimer _timer;
    Clock::time_point _last = Clock::now();
    double _last_cpu = thread_cpu();
    Block _longest;
};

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
        maker.wait_all(std::chrono::minutes(10));
    }
    const QString encoder = HLSTranscoder::select_encoder(*ffmpeg);
    const ConversionPlan copy = plan_conversion(probe_media(live_movie), QLocale::system(), CastStep::as_decided);
    if (!copy.copy_video)
        fail("the 1080p movie's picture is not one every TV decodes");

    MainWindow window(MainWindow::StartupOptions{false});
    ModalCatcher boxes(&window);
    window.show();
    const std::vector<CastDevice> found = test_access(window.core()).cast_service()->discover(std::chrono::seconds(2));
    if (found.empty())
        fail("the simulated TV was not found");
    test_access(window.core()).set_devices(QList<CastDevice>(found.begin(), found.end()));
    const SimLog tv = SimulatedTv::from_test_network(found.front().uuid).log();

    LoopWatch watch;
    // The simulator's log is parsed again only when it grew: parsing it every
    // few milliseconds would take from ffmpeg a processor that bare ffmpeg
    // never has to share.
    qint64 log_size = -1;
    std::size_t load_count = 0;
    auto loads = [&] {
        const qint64 size = QFileInfo(tv.path()).size();
        if (size != log_size) {
            log_size = size;
            load_count = received(tv, QStringLiteral("media"), QStringLiteral("LOAD")).size();
        }
        watch.skip();
        return load_count;
    };
    auto playing = [&](const QString& mode) {
        return [&window, mode] {
            return test_access(window).status_label()->text() == QStringLiteral("Playing \u2014 ") + mode;
        };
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
        const auto started = playing(mode);
        run_until(
            [&] {
                watch.skip();
                return started();
            },
            60s, "the cast did not start");
        return elapsed;
    };

    const QString direct_mode = QStringLiteral("Direct play");
    const QString live_mode = QStringLiteral("Live conversion");
    std::vector<double> direct_times, live_times, restart_times, bare_start_times, bare_restart_times;
    std::vector<double> encode_start_times;
    std::vector<double> probe_times, listing_times, bare_ending_times;
    std::vector<LoopWatch::Block> block_cast, block_restart, block_poll, block_stop;
    std::vector<PreparationTimings> restart_steps, cast_steps;
    // Interleaved, so a change in machine load hits every figure alike.
    for (int run = 0; run < runs; ++run) {
        test_access(window).set_movie(direct_movie);
        direct_times.push_back(time_to_load(test_access(window).cast_button(), direct_mode));
        test_access(window).stop_casting();

        bare_start_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, live_movie, 0.0, nullptr, copy));
        encode_start_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, live_movie, 0.0));
        std::fprintf(stderr, "run %d: direct %.2f s, bare ffmpeg copying %.2f s, encoding %.2f s\n", run + 1,
                     direct_times.back(), bare_start_times.back(), encode_start_times.back());
        test_access(window).set_movie(live_movie);
        watch.take();
        live_times.push_back(time_to_load(test_access(window).cast_button(), live_mode));
        block_cast.push_back(watch.take());
        cast_steps.push_back(test_access(window.core()).last_timings());
        std::fprintf(stderr, "run %d: live cast %.2f s\n", run + 1, live_times.back());
        restart_times.push_back(time_to_load(test_access(window).forward_button(), live_mode));
        block_restart.push_back(watch.take());
        restart_steps.push_back(test_access(window.core()).last_timings());
        // At least two status polls while the conversion plays.
        const auto polling = Clock::now();
        run_until(
            [&] {
                watch.skip();
                return seconds_since(polling) > 2.2;
            },
            10s, "");
        block_poll.push_back(watch.take());
        const double offset = test_access(window.core()).request()->start_at.count();
        QTimer::singleShot(0, &window, [&window] { test_access(window).stop_casting(); });
        run_until(
            [&] {
                watch.skip();
                return test_access(window).status_label()->text() == QStringLiteral("Stopped");
            },
            30s, "Stop did not finish");
        block_stop.push_back(watch.take());
        double ending = 0;
        bare_restart_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, live_movie, offset, &ending, copy));
        bare_ending_times.push_back(ending);

        // Two of the steps the app adds before ffmpeg starts, timed alone.
        auto step = Clock::now();
        probe_media(live_movie);
        probe_times.push_back(seconds_since(step));
        step = Clock::now();
        HLSTranscoder::select_encoder(*ffmpeg);
        listing_times.push_back(seconds_since(step));
    }

    const double bare_start = median(bare_start_times);
    const double bare_restart = median(bare_restart_times);
    std::printf("from the click to the TV's LOAD (median of %d runs, encoder %s)\n", runs,
                encoder.toUtf8().constData());
    std::printf("  direct play, 640x360 .mp4          %8.3f s\n", median(direct_times));
    std::printf(
        "  live conversion, 1080p .mkv        %8.3f s   bare ffmpeg copying to first segment %8.3f s   ratio %6.2f   "
        "difference %+.3f s\n",
        median(live_times), bare_start, median(live_times) / bare_start, median(live_times) - bare_start);
    const double encode_start = median(encode_start_times);
    std::printf("    against the full encode of the picture (the old path)   %8.3f s   ratio %6.2f\n", encode_start,
                median(live_times) / encode_start);
    std::printf(
        "  \"+30 s\" restart in live conversion %8.3f s   bare ffmpeg from that time   %8.3f s   ratio %6.2f   "
        "difference %+.3f s\n",
        median(restart_times), bare_restart, median(restart_times) / bare_restart,
        median(restart_times) - bare_restart);
    std::printf(
        "  of the app's share: probe %.3f s, encoder listing %.3f s (each once per file or\n"
        "  ffmpeg; a restart finds both remembered)\n",
        median(probe_times), median(listing_times));
    auto step = [](const std::vector<PreparationTimings>& steps, Seconds PreparationTimings::*field) {
        std::vector<double> values;
        for (const PreparationTimings& t : steps)
            values.push_back((t.*field).count());
        return median(values);
    };
    for (const auto& [name, steps] :
         {std::pair{"live cast", &cast_steps}, std::pair{"\"+30 s\" restart", &restart_steps}})
        std::printf(
            "  %s by step: connect+probe %.3f s, older preparation %.3f s, stop of the old\n"
            "  ffmpeg %.3f s, ffmpeg to first segment %.3f s, subtitles %.3f s, LOAD until playing %.3f s\n",
            name, step(*steps, &PreparationTimings::connect_and_probe), step(*steps, &PreparationTimings::superseded),
            step(*steps, &PreparationTimings::stop), step(*steps, &PreparationTimings::start),
            step(*steps, &PreparationTimings::subtitles), step(*steps, &PreparationTimings::load));
    auto blocks = [](const std::vector<LoopWatch::Block>& phase, double LoopWatch::Block::*field) {
        std::vector<double> values;
        for (const LoopWatch::Block& block : phase)
            values.push_back(1000 * (block.*field));
        return median(values);
    };
    std::printf(
        "longest GUI event-loop block (median of %d runs; the bench's own naps and checks left out),\n"
        "and the GUI thread's processor time within it\n",
        runs);
    const struct {
        const char* name;
        const std::vector<LoopWatch::Block>& phase;
    } phases[] = {{"cast (click to playing)          ", block_cast},
                  {"\"+30 s\" restart                  ", block_restart},
                  {"status polls while converting    ", block_poll},
                  {"\"Stop\"                           ", block_stop}};
    for (const auto& p : phases)
        std::printf("  %s %8.1f ms   processor %6.1f ms\n", p.name, blocks(p.phase, &LoopWatch::Block::wall),
                    blocks(p.phase, &LoopWatch::Block::cpu));
    const double ending = median(bare_ending_times);
    std::printf("  bare ffmpeg's end after SIGTERM %8.1f ms   \"Stop\" ratio %6.2f\n", 1000 * ending,
                blocks(block_stop, &LoopWatch::Block::wall) / (1000 * ending));
    window.close();
    return 0;
}
