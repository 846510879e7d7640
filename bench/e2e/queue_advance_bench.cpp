// How long the TV stays dark between two queued movies: from the TV's word
// that a movie FINISHED to the next movie's LOAD reaching it, for a next
// movie the TV plays as it is (.mp4 H.264/AAC) and for one in live
// conversion (.mkv H.264 with B-frames and AC-3: the picture copied, the
// sound converted). Each is set against the first cast of the same film
// ("cast" to LOAD) in the same run, from a file no one has probed yet, so
// the ratio shows what the queue's hand-over costs beyond an ordinary cast.
//
// Both ends of each figure are read from the simulator's own log: the
// `control` event of "end FINISHED" (or this process's clock at the cast
// command, the same wall clock) and the `message` event of the LOAD. The
// simulator looks at its control file every 50 ms, so timing from the
// moment the line is written would add up to that much of its own; that
// figure is printed too. The TV is a simulator on 127.0.0.1 that announces
// nothing: no namespace, no root.
//
// The core probes the next movie 30 s before the current one ends; a lead
// movie shorter than that, played for a few seconds, has let it happen, as
// a film played to its end does. A long lead ended early shows the hand-over
// without it.
#include "bench_stats.h"
#include "event_loop_wait.h"
#include "private_user_folders.h"

#include "base/child_process.h"
#include "cast/fixed_receiver_platform.h"
#include "media/conversion_plan.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "player/cast_preparation.h"
#include "player/player_core.h"
#include "player/player_core_test_access.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/simulated_tv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

constexpr const char* program = "bench_queue_advance";
// Long enough that the status polls after the warm-up's probe have come
// and gone; the core polls every second.
constexpr auto lead_play = 3s;
// The goals printed beside the figures.
constexpr double direct_goal = 0.5;
constexpr double live_goal = 1.0;

[[noreturn]] void fail(const std::string& what)
{
    reelhome::bench::fail_run(program, what.c_str());
}

void run_until(const std::function<bool()>& done, std::chrono::seconds limit, const char* what)
{
    reelhome::bench::run_until(program, done, limit, what);
}

// The event loop runs on meanwhile, so the core goes on hearing the TV.
void pause(Clock::duration length)
{
    const auto start = Clock::now();
    run_until([&] { return Clock::now() - start >= length; }, 60s, "");
}

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    return asked > 0 ? asked : 5;
}

// A film as one is found on disk rather than a test pattern encoded for
// speed: 1080p H.264 High at level 4.1 from x264's medium preset (three
// B-frames), a keyframe every 3 s; AAC stereo in .mp4, 5.1 AC-3 in .mkv.
std::unique_ptr<ChildProcess> start_film(const QString& ffmpeg, const QString& path, int seconds)
{
    const bool mkv = path.endsWith(QStringLiteral(".mkv"));
    const QString length = QString::number(seconds);
    QStringList arguments{ffmpeg,
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=1920x1080:rate=24:duration=") + length,
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + length,
                          QStringLiteral("-c:v"),
                          QStringLiteral("libx264"),
                          QStringLiteral("-preset"),
                          QStringLiteral("medium"),
                          QStringLiteral("-profile:v"),
                          QStringLiteral("high"),
                          QStringLiteral("-level:v"),
                          QStringLiteral("4.1"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"),
                          QStringLiteral("-bf"),
                          QStringLiteral("3"),
                          QStringLiteral("-g"),
                          QStringLiteral("72"),
                          QStringLiteral("-keyint_min"),
                          QStringLiteral("72")};
    if (mkv)
        arguments += {QStringLiteral("-c:a"), QStringLiteral("ac3"),  QStringLiteral("-ac"),
                      QStringLiteral("6"),    QStringLiteral("-b:a"), QStringLiteral("448k")};
    else
        arguments +=
            {QStringLiteral("-c:a"), QStringLiteral("aac"),  QStringLiteral("-ac"),       QStringLiteral("2"),
             QStringLiteral("-b:a"), QStringLiteral("160k"), QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    arguments += {QStringLiteral("-shortest"), path};
    std::vector<std::string> argv;
    for (const QString& argument : arguments)
        argv.push_back(QFile::encodeName(argument).toStdString());
    return ChildProcess::spawn(argv);
}

void finish_film(ChildProcess& ffmpeg, const QString& path)
{
    if (!ffmpeg.wait_for(10min) || ffmpeg.exit_status() != 0) {
        std::string said;
        char buffer[4096];
        ::fcntl(ffmpeg.error_fd(), F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = ::read(ffmpeg.error_fd(), buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(got));
        fail("could not make " + path.toStdString() + ": " + said.substr(said.size() > 500 ? said.size() - 500 : 0));
    }
}

double wall_seconds_now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A TV on loopback, found through a fixed list, that takes orders through
// its control file.
struct Tv {
    // The TV says the movie it plays has FINISHED.
    void finish() { simulator.end(sim::IdleReason::finished); }

    // The LOADs received so far with their log times. The log is read
    // again only when it grew: reading it every turn of the loop would take
    // time from the core it measures.
    const std::vector<double>& loads()
    {
        const qint64 size = QFileInfo(simulator.log().path()).size();
        if (size != _log_size) {
            _log_size = size;
            _loads.clear();
            for (const QJsonObject& event :
                 simulator.log().events_matching(SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"))))
                _loads.push_back(event.value(QStringLiteral("time")).toDouble());
        }
        return _loads;
    }

    // When the TV read the last "end FINISHED" from its control file.
    std::optional<double> last_end() const
    {
        const QString finished = sim::control_line({Fault::end, sim::IdleReason::finished});
        const auto ends = simulator.log().events_matching([&](const QJsonObject& event) {
            return event.value(QStringLiteral("event")).toString() == QLatin1String("control") &&
                   event.value(QStringLiteral("command")).toString() == finished;
        });
        if (ends.empty())
            return std::nullopt;
        return ends.back().value(QStringLiteral("time")).toDouble();
    }

    SimulatedTv simulator{{.name = QStringLiteral("Bench TV"), .loopback = true}};

private:
    qint64 _log_size = -1;
    std::vector<double> _loads;
};

struct Sample {
    double from_log = 0;    // to the LOAD in the simulator's log, from its end report or the cast command
    double in_process = 0;  // from the command, or from writing the control line
    PreparationTimings steps;
};

class Bench {
public:
    explicit Bench(Tv& tv) : _tv(tv)
    {
        PlayerCore::Options options;
        options.cast_platform =
            std::make_shared<FixedReceiverPlatform>(std::vector<DiscoveredReceiver>{tv.simulator.receiver()});
        options.positions_file = QString();
        _core = std::make_unique<PlayerCore>(options);
        _core->discover(std::chrono::seconds(1));
        run_until([&] { return !_core->state().devices.isEmpty(); }, 10s, "the TV was not found");
        _device = _core->state().devices.front();
    }

    // "Cast" of a movie alone in the queue, to its LOAD.
    Sample first_cast(const QString& movie, CastMode mode)
    {
        _core->open({movie});
        const std::size_t before = _tv.loads().size();
        const double wall_start = wall_seconds_now();
        const auto start = Clock::now();
        _core->cast(_device);
        Sample sample;
        wait_for_load(before, "no LOAD arrived for the first cast");
        sample.in_process = seconds_since(start);
        sample.from_log = _tv.loads().back() - wall_start;
        settle(0, mode);
        sample.steps = test_access(*_core).last_timings();
        rest();
        return sample;
    }

    // `lead` plays for a while, the TV says it FINISHED, and the core casts
    // `next` by itself.
    Sample advance(const QString& lead, const QString& next, CastMode mode)
    {
        _core->open({lead, next});
        std::size_t before = _tv.loads().size();
        _core->cast(_device);
        wait_for_load(before, "no LOAD arrived for the lead movie");
        run_until([&] { return playing(0); }, 60s, "the lead movie did not start");
        pause(lead_play);

        before = _tv.loads().size();
        const auto start = Clock::now();
        _tv.finish();
        Sample sample;
        wait_for_load(before, "no LOAD arrived for the next movie");
        sample.in_process = seconds_since(start);
        const std::optional<double> ended = _tv.last_end();
        if (!ended)
            fail("the TV did not log its end");
        sample.from_log = _tv.loads().back() - *ended;
        settle(1, mode);
        sample.steps = test_access(*_core).last_timings();
        rest();
        return sample;
    }

    void close() { _core.reset(); }

private:
    bool playing(int index) const
    {
        const PlayerState& s = _core->state();
        return s.phase == PlayerPhase::playing && s.current == index;
    }

    void wait_for_load(std::size_t before, const char* what)
    {
        run_until(
            [&] {
                if (_core->state().phase == PlayerPhase::failed)
                    fail(("the cast failed: " + _core->state().failure).toStdString());
                return _tv.loads().size() > before;
            },
            120s, what);
    }

    void settle(int index, CastMode mode)
    {
        run_until([&] { return playing(index); }, 60s, "the movie did not start");
        if (_core->state().mode != mode)
            fail("the movie was cast in the other mode");
    }

    // Stopped, with every conversion ended, so the next measurement starts
    // from rest.
    void rest()
    {
        _core->stop();
        run_until([&] { return _core->state().phase == PlayerPhase::stopped; }, 30s, "Stop did not finish");
        if (!_core->wait_for_background(30s))
            fail("the core's work did not end");
        pause(500ms);
    }

    Tv& _tv;
    std::unique_ptr<PlayerCore> _core;
    CastDevice _device;
};

double field_median(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(s.*field);
    return median(values);
}

double step_median(const std::vector<Sample>& samples, Seconds PreparationTimings::*field)
{
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back((s.steps.*field).count());
    return median(values);
}

void print_steps(const char* name, const std::vector<Sample>& samples)
{
    std::printf(
        "    %-24s connect+probe %.3f s, older preparation %.3f s, old ffmpeg's stop %.3f s,\n"
        "    %-24s ffmpeg to first segment %.3f s, subtitles %.3f s\n",
        name, step_median(samples, &PreparationTimings::connect_and_probe),
        step_median(samples, &PreparationTimings::superseded), step_median(samples, &PreparationTimings::stop), "",
        step_median(samples, &PreparationTimings::start), step_median(samples, &PreparationTimings::subtitles));
}

}  // namespace

int main(int argc, char** argv)
{
    reelhome::testing::use_private_user_folders();
    QCoreApplication application(argc, argv);
    const auto ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        fail("needs ffmpeg");
    const int runs = rounds();

    QTemporaryDir work;
    if (!work.isValid())
        fail("no temporary folder");
    const QDir folder(work.path());
    const QString direct_film = folder.filePath(QStringLiteral("film.mp4"));
    const QString live_film = folder.filePath(QStringLiteral("film.mkv"));
    const QString short_direct = folder.filePath(QStringLiteral("short lead.mp4"));
    const QString long_direct = folder.filePath(QStringLiteral("long lead.mp4"));
    const QString short_live = folder.filePath(QStringLiteral("short lead.mkv"));
    const QString long_live = folder.filePath(QStringLiteral("long lead.mkv"));
    {
        const auto making = Clock::now();
        auto direct = start_film(*ffmpeg, direct_film, 30);
        auto live = start_film(*ffmpeg, live_film, 30);
        MovieMaker leads;
        MovieRecipe lead;
        lead.seconds = 20;
        leads.start(short_direct, lead);
        lead.seconds = 120;
        leads.start(long_direct, lead);
        lead.audio_codec = QStringLiteral("ac3");
        leads.start(long_live, lead);
        lead.seconds = 20;
        leads.start(short_live, lead);
        leads.wait_all(std::chrono::minutes(10));
        finish_film(*direct, direct_film);
        finish_film(*live, live_film);
        std::fprintf(stderr, "%s: films made in %.1f s\n", program, seconds_since(making));
    }
    const MediaInfo direct_info = probe_media(direct_film);
    const MediaInfo live_info = probe_media(live_film);
    if (!plays_as_it_is(direct_info, QLocale::system()))
        fail("the .mp4 does not play as it is");
    const ConversionPlan plan = plan_conversion(live_info, QLocale::system(), CastStep::as_decided);
    if (plays_as_it_is(live_info, QLocale::system()) || !plan.copy_video || plan.copy_audio)
        fail("the .mkv is not one whose picture is copied and whose sound is converted");

    // Every cast measured gets a file of its own, so none finds its probe
    // remembered from an earlier one.
    int copies = 0;
    auto fresh_copy = [&](const QString& film) {
        const QString copy =
            folder.filePath(QStringLiteral("copy %1/Feature.%2").arg(++copies).arg(QFileInfo(film).suffix()));
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(film, copy))
            fail("cannot copy " + film.toStdString());
        return copy;
    };

    Tv tv;
    Bench bench(tv);
    std::vector<Sample> first_direct, next_direct, next_direct_cold, first_live, next_live, next_live_cold;
    // Interleaved, so a change in the machine's load hits every figure alike.
    for (int run = 0; run < runs; ++run) {
        first_direct.push_back(bench.first_cast(fresh_copy(direct_film), CastMode::direct));
        next_direct.push_back(bench.advance(short_direct, fresh_copy(direct_film), CastMode::direct));
        next_direct_cold.push_back(bench.advance(long_direct, fresh_copy(direct_film), CastMode::direct));
        first_live.push_back(bench.first_cast(fresh_copy(live_film), CastMode::live));
        next_live.push_back(bench.advance(short_live, fresh_copy(live_film), CastMode::live));
        next_live_cold.push_back(bench.advance(long_live, fresh_copy(live_film), CastMode::live));
        std::fprintf(stderr,
                     "run %d: direct first %.3f s, next %.3f s (not probed ahead %.3f s); "
                     "live first %.3f s, next %.3f s (not probed ahead %.3f s)\n",
                     run + 1, first_direct.back().from_log, next_direct.back().from_log,
                     next_direct_cold.back().from_log, first_live.back().from_log, next_live.back().from_log,
                     next_live_cold.back().from_log);
    }
    bench.close();

    const double fd = field_median(first_direct, &Sample::from_log);
    const double nd = field_median(next_direct, &Sample::from_log);
    const double ndc = field_median(next_direct_cold, &Sample::from_log);
    const double fl = field_median(first_live, &Sample::from_log);
    const double nl = field_median(next_live, &Sample::from_log);
    const double nlc = field_median(next_live_cold, &Sample::from_log);
    std::printf(
        "queue: from the TV's FINISHED to the next movie's LOAD, against \"cast\" to LOAD of the same film\n"
        "from a file not probed before (median of %d runs; both ends from the simulator's log)\n",
        runs);
    std::printf("  direct play, 1080p H.264/AAC .mp4\n");
    std::printf("    first cast                %8.3f s\n", fd);
    std::printf("    next in the queue         %8.3f s   next/first ratio %5.2f   goal: within %.1f s\n", nd, nd / fd,
                direct_goal);
    std::printf("    next, not probed ahead    %8.3f s   next/first ratio %5.2f\n", ndc, ndc / fd);
    std::printf("  live conversion, 1080p H.264 (B-frames) / AC-3 .mkv, picture copied, sound converted\n");
    std::printf("    first cast                %8.3f s\n", fl);
    std::printf("    next in the queue         %8.3f s   next/first ratio %5.2f   goal: ratio <= 1, within %.1f s\n",
                nl, nl / fl, live_goal);
    std::printf("    next, not probed ahead    %8.3f s   next/first ratio %5.2f\n", nlc, nlc / fl);
    std::printf(
        "  timed in this process instead (from the command, or from writing the control line, which adds\n"
        "  the TV's look at that file every 50 ms): direct first %.3f s, next %.3f s; live first %.3f s,\n"
        "  next %.3f s\n",
        field_median(first_direct, &Sample::in_process), field_median(next_direct, &Sample::in_process),
        field_median(first_live, &Sample::in_process), field_median(next_live, &Sample::in_process));
    std::printf("  by step (median), what comes before the LOAD:\n");
    print_steps("direct first cast", first_direct);
    print_steps("direct next", next_direct);
    print_steps("direct next, not ahead", next_direct_cold);
    print_steps("live first cast", first_live);
    print_steps("live next", next_live);
    print_steps("live next, not ahead", next_live_cold);
    return 0;
}
