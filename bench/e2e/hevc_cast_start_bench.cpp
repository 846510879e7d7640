// How long an HEVC film takes from "Cast" to the TV: a 1080p HEVC .mkv
// (x265's medium preset, with B-frames, a keyframe every 3 s, stereo AAC),
// then a 4K Main 10 one, to a simulated Google TV, which takes the film's own picture copied into
// fragmented MP4. Twice a round, each by a core of its own (a later run of
// the program): the first cast to a TV never heard before, whose conversion
// starts only when its first request names its kind, and a cast to the same
// TV once its kind is kept. Each is timed to the LOAD reaching
// the TV and to the TV fetching the first segment, and set against bare
// ffmpeg copying the film into fMP4 to its first segment, in the same
// round: the ratio's distance from 1 is the app's own share. The TV is a
// simulator on 127.0.0.1 that announces nothing: no namespace, no root.
#include "bare_ffmpeg.h"
#include "bench_stats.h"
#include "event_loop_wait.h"
#include "private_user_folders.h"

#include "cast/fixed_receiver_platform.h"
#include "media/conversion_plan.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "player/player_core.h"
#include "support/journey_support.h"
#include "support/simulated_tv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;
using reelhome::bench::median;

namespace {

constexpr const char* program = "bench_hevc_cast_start";

[[noreturn]] void fail(const std::string& what)
{
    reelhome::bench::fail_run(program, what.c_str());
}

void run_until(const std::function<bool()>& done, std::chrono::seconds limit, const char* what)
{
    reelhome::bench::run_until(program, done, limit, what);
}

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    return asked > 0 ? asked : 5;
}

double wall_seconds_now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// What a benchmark film is made of: HEVC as an encoder makes it (B-frames,
// a keyframe every 3 s), stereo AAC.
struct FilmRecipe {
    const char* name;
    const char* size;
    const char* pixel_format;
    const char* preset;  // the 4K one is made quickly; it keeps its B-frames
    int seconds;
};

bool make_film(const QString& ffmpeg, const QString& path, const FilmRecipe& recipe, std::string* error)
{
    const std::string seconds = std::to_string(recipe.seconds);
    const std::vector<std::string> argv{QFile::encodeName(ffmpeg).toStdString(),
                                        "-nostdin",
                                        "-v",
                                        "error",
                                        "-y",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        std::string("testsrc2=size=") + recipe.size + ":rate=24:duration=" + seconds,
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                                        "-c:v",
                                        "libx265",
                                        "-preset",
                                        recipe.preset,
                                        "-pix_fmt",
                                        recipe.pixel_format,
                                        "-x265-params",
                                        "log-level=error:keyint=72:min-keyint=72:scenecut=0",
                                        "-c:a",
                                        "aac",
                                        "-ac",
                                        "2",
                                        "-shortest",
                                        QFile::encodeName(path).toStdString()};
    const ProcessResult made = run_process(argv, 15min);
    *error = made.standard_error;
    return made.exit_status == 0;
}

// Wall-clock seconds from `since` to the LOAD, and to the first segment
// fetched for it, in the TV's log.
struct Arrival {
    double load = 0;
    double segment = 0;
};

// Casts `movie` through `core` to its one TV and waits until it plays.
Arrival cast(PlayerCore& core, const SimulatedTv& tv, const QString& movie)
{
    core.open({movie});
    // A person chooses the film and then the TV: by the click the core has
    // looked at the film's tracks (and probed it), as it does for anyone.
    run_until(
        [&] {
            const QueueItem* item = core.state().current_item();
            return item && item->looked_inside;
        },
        30s, "the look at the film did not answer");
    const std::size_t before = tv.loads();
    const double since = wall_seconds_now();
    core.cast(core.state().devices.front());
    run_until(
        [&] {
            if (core.state().phase == PlayerPhase::failed)
                fail(("the cast failed: " + core.state().failure).toStdString());
            return core.state().phase == PlayerPhase::playing;
        },
        120s, "the film did not start");
    if (tv.loads() != before + 1 || core.state().mode != CastMode::live)
        fail("the film was not cast once in live conversion");
    const std::optional<ReceivedLoad> load = last_load(tv.log());
    const std::optional<QJsonObject> segment =
        tv.log().wait_for(SimLog::fetch(QStringLiteral("segment")), 10s, load->index);
    if (!segment)
        fail("the TV fetched no segment");
    const std::vector<QJsonObject> events = tv.log().events();
    Arrival arrival;
    arrival.load = events[load->index].value(QStringLiteral("time")).toDouble() - since;
    arrival.segment = segment->value(QStringLiteral("time")).toDouble() - since;
    core.stop();
    run_until([&] { return core.state().phase == PlayerPhase::stopped; }, 30s, "Stop did not finish");
    if (!core.wait_for_background(30s))
        fail("the core's work did not end");
    return arrival;
}

std::unique_ptr<PlayerCore> core_for(const SimulatedTv& tv)
{
    PlayerCore::Options options;
    options.cast_platform = std::make_shared<FixedReceiverPlatform>(std::vector<DiscoveredReceiver>{tv.receiver()});
    options.positions_file = QString();
    auto core = std::make_unique<PlayerCore>(options);
    core->discover(std::chrono::seconds(1));
    run_until([&] { return !core->state().devices.isEmpty(); }, 10s, "the TV was not found");
    return core;
}

}  // namespace

int main(int argc, char** argv)
{
    reelhome::testing::use_private_user_folders();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Reelhome"));
    QCoreApplication::setOrganizationName(QStringLiteral("Reelhome"));
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg || !locate_binary(QStringLiteral("ffprobe")))
        fail("needs ffmpeg and ffprobe");
    const QString encoder = HLSTranscoder::select_encoder(*ffmpeg);
    const ConversionPlan copy{true, true, 0, SegmentFormat::fmp4};
    const FilmRecipe recipes[] = {{"1080p", "1920x1080", "yuv420p", "medium", 20},
                                  {"4K Main 10", "3840x2160", "yuv420p10le", "ultrafast", 8}};
    for (FilmRecipe recipe : recipes) {
        QTemporaryDir work;
        const QString film = work.filePath(QStringLiteral("hevc.mkv"));
        std::string error;
        if (!make_film(*ffmpeg, film, recipe, &error)) {
            // A libx265 built for 8 bits only still makes the 4K film.
            std::printf("(no %s film: %s; made in 8 bits)\n", recipe.name, error.c_str());
            recipe.pixel_format = "yuv420p";
            if (!make_film(*ffmpeg, film, recipe, &error))
                fail("could not make the film: " + error);
        }
        if (probe_media(film).video_codec != QStringLiteral("hevc"))
            fail("the film is not HEVC");

        std::vector<double> first_load, first_segment, known_load, known_segment, bare;
        for (int round = 0; round < rounds(); ++round) {
            // A TV of its own each round, so its first cast is a first one;
            // the known one is cast to by a core of its own as well, which
            // has to connect and launch the TV's media app alike.
            SimulatedTv tv({.name = QStringLiteral("Bench TV"), .loopback = true, .kind = ReceiverKind::google_tv});
            const Arrival first = cast(*core_for(tv), tv, film);
            const Arrival known = cast(*core_for(tv), tv, film);
            bare.push_back(reelhome::bench::bare_ffmpeg_first_segment(*ffmpeg, encoder, film, 0.0, nullptr, copy));
            first_load.push_back(first.load);
            first_segment.push_back(first.segment);
            known_load.push_back(known.load);
            known_segment.push_back(known.segment);
            std::fprintf(stderr,
                         "%s round %d: first cast %.3f s to LOAD, %.3f s to segment; known TV %.3f s, %.3f s; bare "
                         "%.3f s\n",
                         recipe.name, round + 1, first.load, first.segment, known.load, known.segment, bare.back());
        }
        const double reference = median(bare);
        std::printf("HEVC %s .mkv to a Google TV, copied into fMP4 (median of %d rounds)\n", recipe.name, rounds());
        std::printf("  bare ffmpeg copying to its first segment        %8.3f s\n", reference);
        const struct {
            const char* name;
            const std::vector<double>& load;
            const std::vector<double>& segment;
        } rows[] = {{"first cast, chosen at the TV's request", first_load, first_segment},
                    {"cast to the TV once known            ", known_load, known_segment}};
        for (const auto& row : rows)
            std::printf("  %s  to LOAD %8.3f s (ratio %5.2f)   to first segment fetched %8.3f s (ratio %5.2f)\n",
                        row.name, median(row.load), median(row.load) / reference, median(row.segment),
                        median(row.segment) / reference);
    }
    return 0;
}
