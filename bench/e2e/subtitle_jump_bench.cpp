// What the subtitles inside a film cost a jump: from the core's seek to the
// restarted stream's LOAD reaching the TV, for a film of a few gigabytes in
// live conversion (H.264 copied, AC-3 converted) with a text stream inside,
// cast with that stream and without it in the same run. The stream is read
// out of the film once, by the first cast; a jump only shifts the cues, so
// the ratio should stay near 1. The first cast's LOAD is printed too, with
// the stream and without: it must not wait for the read of the whole file.
//
// The TV is a simulator on 127.0.0.1 listed without mDNS: no namespace, no
// root. BENCH_ROUNDS sets the number of jumps of each kind (5).
#include "bench_stats.h"
#include "private_user_folders.h"

#include "base/child_process.h"
#include "media/locate_binary.h"
#include "media/subtitle_extracts.h"
#include "player/cast_preparation.h"
#include "player/player_core_test_access.h"
#include "support/core_rig.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/test_subtitles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

constexpr const char* program = "bench_subtitle_jump";
constexpr double goal = 1.1;
constexpr int pieces = 700;  // of about 4.5 MB: a 3 GB film

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    std::exit(1);
}

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    return asked > 0 ? asked : 5;
}

// Casts `request` from its start; the seconds to its LOAD.
double cast(CoreRig& rig, const CastRequest& request)
{
    const std::size_t before = rig.tv().loads();
    const auto start = Clock::now();
    test_access(rig.core()).cast(request);
    if (!wait_until([&] { return rig.tv().loads() > before; }, 120s))
        fail("no LOAD for the cast");
    const double seconds = seconds_since(start);
    if (!rig.reaches(PlayerPhase::playing) || rig.core().state().mode != CastMode::live)
        fail("the film did not play in live conversion");
    return seconds;
}

// A jump to `target`; the seconds from the seek to its LOAD.
double jump(CoreRig& rig, Seconds target)
{
    const std::size_t before = rig.tv().loads();
    const auto start = Clock::now();
    rig.core().seek(target);
    if (!wait_until([&] { return rig.tv().loads() > before; }, 120s))
        fail("no LOAD for the jump");
    const double seconds = seconds_since(start);
    if (!rig.reaches(PlayerPhase::playing))
        fail("the jump did not play");
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    reelhome::testing::use_private_user_folders();
    QCoreApplication application(argc, argv);
    const auto ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        fail("needs ffmpeg");
    if (QStorageInfo(QDir::tempPath()).bytesAvailable() < (4LL << 30)) {
        std::printf("%s: skipped: needs 4 GiB free in %s\n", program, qPrintable(QDir::tempPath()));
        return 0;
    }
    QTemporaryDir work;
    if (!work.isValid())
        fail("no temporary folder");
    const QDir folder(work.path());
    const QString piece = folder.filePath(QStringLiteral("piece.mkv"));
    const QString film = folder.filePath(QStringLiteral("Feature.mkv"));
    {
        const auto making = Clock::now();
        const QString srt = folder.filePath(QStringLiteral("cues.srt"));
        write_subtitles(srt);
        MovieRecipe recipe;
        recipe.width = 640;
        recipe.height = 360;
        recipe.frame_rate = 25;
        recipe.audio_codec = QStringLiteral("ac3");
        recipe.inner_subtitles = srt;
        recipe.inner_subtitle_codec = QStringLiteral("srt");
        MovieMaker maker;
        maker.start(piece, recipe);
        maker.wait_all();
        QFile list(folder.filePath(QStringLiteral("pieces.txt")));
        if (!list.open(QIODevice::WriteOnly))
            fail("cannot write the list of pieces");
        QTextStream out(&list);
        for (int i = 0; i < pieces; ++i)
            out << "file '" << piece << "'\n";
        out.flush();
        list.close();
        const ProcessResult joined =
            run_process({ffmpeg->toStdString(), "-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                         list.fileName().toStdString(), "-map", "0", "-c", "copy", film.toStdString()},
                        10min);
        if (joined.exit_status != 0)
            fail("could not join the pieces: " + joined.standard_error);
        std::fprintf(stderr, "%s: a %.2f GB film made in %.1f s\n", program,
                     static_cast<double>(QFileInfo(film).size()) / 1e9, seconds_since(making));
    }

    const int runs = rounds();
    std::vector<double> plain_jumps;
    std::vector<double> subtitled_jumps;
    double plain_first = 0;
    double subtitled_first = 0;
    {
        CoreRig rig;
        CastRequest plain = rig.request(film, rig.tv().receiver().friendly_name);
        CastRequest subtitled = plain;
        SubtitleStream stream;
        stream.index = 2;
        subtitled.subtitles = {SubtitleOption::of_stream(stream)};
        subtitled.shown_subtitle = 0;
        // Deep into the film, somewhere new each time.
        const auto target = [](int round, int kind) { return Seconds(3600.0 * (1 + round) + 600.0 * kind + 37.0); };

        plain_first = cast(rig, plain);
        subtitled_first = cast(rig, subtitled);
        if (!test_access(rig.core()).subtitle_extracts()->get(film, 2, {}, {}, 10min))
            fail("the subtitles inside the film were not read");
        for (int round = 0; round < runs; ++round) {
            cast(rig, plain);
            plain_jumps.push_back(jump(rig, target(round, 0)));
            cast(rig, subtitled);
            subtitled_jumps.push_back(jump(rig, target(round, 1)));
        }
        if (test_access(rig.core()).subtitle_extracts()->reads_started() != 1)
            fail("the film was read for its subtitles more than once");
        rig.core().stop();
    }

    const double plain = median(plain_jumps);
    const double subtitled = median(subtitled_jumps);
    std::printf("%s: first cast to LOAD: %.3f s without subtitles, %.3f s with the stream inside\n", program,
                plain_first, subtitled_first);
    std::printf("%s: jump to LOAD (median of %d): %.3f s without subtitles, %.3f s with the stream inside\n", program,
                runs, plain, subtitled);
    std::printf("%s: ratio %.2f (goal <= %.1f)\n", program, subtitled / plain, goal);
    return 0;
}
