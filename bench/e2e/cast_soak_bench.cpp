// Soak: 50 rounds of cast (live conversion) -> "+30 s" restart -> Stop
// through the real window against one simulated TV. After every round no
// ffmpeg may be left among this process's children, no conversion folder
// in the private temporary location, and the descriptor count must stay
// where the first round left it. Prints the descriptor and round-time
// ratios of the last rounds against the first ones of the same run.
#include "bench_stats.h"
#include "event_loop_wait.h"

#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "media/locate_binary.h"
#include "modal_catcher.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

constexpr int rounds = 50;
// The whole soak ends here, finished or not.
constexpr auto overall_limit = 20min;
// Descriptors the first round may open for good (the TV's connection and
// its like) are counted after it; later rounds may not add to them.
constexpr int descriptor_slack = 2;
// How long a stopped conversion may take to end in the background.
constexpr auto background_end_limit = 10s;

[[noreturn]] void fail(const char* what)
{
    reelhome::bench::fail_run("e2e_cast_soak_bench", what);
}

void run_until(const std::function<bool()>& done, std::chrono::seconds limit, const char* what)
{
    reelhome::bench::run_until("e2e_cast_soak_bench", done, limit, what);
}

int open_descriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

}  // namespace

int main(int argc, char** argv)
{
    // Every folder the window and its conversions make goes here, away from
    // other programs' folders.
    QTemporaryDir temp;
    if (!temp.isValid())
        fail("no temporary folder");
    qputenv("TMPDIR", temp.path().toUtf8());

    QApplication application(argc, argv);
    if (qEnvironmentVariableIntValue("REELHOME_SIM_COUNT") < 1)
        fail("run me through bench/e2e/run.sh");
    if (!locate_binary(QStringLiteral("ffmpeg")))
        fail("needs ffmpeg");

    QTemporaryDir work;
    const QString movie = QDir(work.path()).filePath(QStringLiteral("soak.mkv"));
    {
        MovieMaker maker;
        MovieRecipe recipe;
        recipe.width = 320;
        recipe.height = 240;
        recipe.frame_rate = 25;
        recipe.seconds = 90;
        recipe.audio_codec = QStringLiteral("ac3");
        maker.start(movie, recipe);
        maker.wait_all(std::chrono::minutes(10));
    }

    MainWindow window(MainWindow::StartupOptions{false});
    ModalCatcher boxes(&window);
    window.show();
    const std::vector<CastDevice> found = test_access(window.core()).cast_service()->discover(std::chrono::seconds(2));
    if (found.empty())
        fail("the simulated TV was not found");
    test_access(window.core()).set_devices(QList<CastDevice>(found.begin(), found.end()));
    test_access(window).set_movie(movie);

    const QString playing = QStringLiteral("Playing \u2014 Live conversion");
    auto settle = [&](std::function<bool()> done, const char* what) {
        run_until([&] { return done() || !boxes.boxes.empty(); }, 120s, what);
        if (!boxes.boxes.empty())
            fail(boxes.boxes.front().text.toUtf8().constData());
    };

    const auto soak_start = Clock::now();
    std::vector<double> round_times;
    std::vector<int> descriptors;
    std::size_t worst_ffmpeg = 0;
    qsizetype worst_folders = 0;
    for (int round = 0; round < rounds; ++round) {
        if (Clock::now() - soak_start > overall_limit)
            fail("the soak ran past its time limit");
        const auto start = Clock::now();
        test_access(window).cast_button()->click();
        settle([&] { return test_access(window).status_label()->text() == playing; }, "the cast did not start");
        test_access(window).forward_button()->click();
        settle([&] { return test_access(window).status_label()->text() != playing; }, "the restart did not begin");
        settle([&] { return test_access(window).status_label()->text() == playing; }, "the restart did not finish");
        test_access(window).stop_casting();
        round_times.push_back(seconds_since(start));

        // Stop hands the conversion's end to the core's thread: ffmpeg and
        // its folder go shortly after Stop returns, not with it. What is
        // still there after a generous bound was left behind.
        const auto ffmpeg_left = [] { return descendant_processes(QStringLiteral("ffmpeg")).size(); };
        const auto folders_left = [&] {
            return QDir(temp.path()).entryList({QStringLiteral("reelhome-hls-*")}, QDir::AllEntries).size();
        };
        reelhome::bench::run_for_at_most([&] { return ffmpeg_left() == 0 && folders_left() == 0; },
                                         background_end_limit);
        worst_ffmpeg = std::max(worst_ffmpeg, descendant_processes(QStringLiteral("ffmpeg")).size());
        worst_folders = std::max(
            worst_folders, QDir(temp.path()).entryList({QStringLiteral("reelhome-hls-*")}, QDir::AllEntries).size());
        descriptors.push_back(open_descriptors());
    }

    const std::vector<double> first(round_times.begin(), round_times.begin() + 10);
    const std::vector<double> last(round_times.end() - 10, round_times.end());
    std::printf("%d rounds of cast -> +30 s restart -> stop in live conversion, %.1f s in all\n", rounds,
                seconds_since(soak_start));
    std::printf("  round time, median of the last 10 / the first 10   %6.3f s / %6.3f s   ratio %5.2f\n", median(last),
                median(first), median(last) / median(first));
    std::printf("  open descriptors after the last / the first round  %6d   / %6d     ratio %5.2f\n",
                descriptors.back(), descriptors.front(), double(descriptors.back()) / descriptors.front());
    std::printf("  most ffmpeg left after a round %zu, most conversion folders left %lld\n", worst_ffmpeg,
                static_cast<long long>(worst_folders));
    window.close();
    const bool leak =
        worst_ffmpeg > 0 || worst_folders > 0 || descriptors.back() > descriptors.front() + descriptor_slack;
    if (leak)
        std::fprintf(stderr, "e2e_cast_soak_bench: something was left behind\n");
    if (!QDir(temp.path()).entryList({QStringLiteral("reelhome-*")}, QDir::AllEntries).isEmpty()) {
        std::fprintf(stderr, "e2e_cast_soak_bench: folders outlived the window\n");
        return 1;
    }
    return leak ? 1 : 0;
}
