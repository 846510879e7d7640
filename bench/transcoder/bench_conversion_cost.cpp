// What a conversion costs once it runs, for the most common film people
// have: 1080p H.264 with AC-3 sound in .mkv.
//
// 1. ffmpeg's processor time per minute of film, copying the picture (what
//    the app does with such a film) against encoding it again (what every
//    conversion used to do), both run to the end in the same session.
// 2. The temporary folder 10 minutes into a two-hour film: with the TV at
//    10 minutes, the conversion is held a few minutes ahead of it, so the
//    folder holds that lead, not the film.
#include "bench_stats.h"
#include "conversion_cpu.h"

#include "base/child_process.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "transcoder/hls_playlist_seconds.h"
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace reelhome;
using namespace std::chrono_literals;
using reelhome::bench::children_cpu;
using reelhome::bench::Clock;
using reelhome::bench::conversion_cpu;
using reelhome::bench::native;
using reelhome::bench::seconds_since;

namespace {

constexpr int clip_seconds = 60;
constexpr int film_loops = 120;  // two hours of the clip

void run_or_fail(const std::vector<std::string>& argv, const char* what)
{
    const ProcessResult made = run_process(argv, 1800s);
    if (made.exit_status != 0) {
        std::fprintf(stderr, "%s: %s\n", what, made.standard_error.c_str());
        std::exit(1);
    }
}

qint64 folder_bytes(const QString& folder)
{
    qint64 total = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        total += QFileInfo(it.next()).size();
    return total;
}

}  // namespace

int main()
{
    const auto ffmpeg = locate_binary("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "bench_conversion_cost needs ffmpeg\n");
        return 1;
    }
    QTemporaryDir work;
    const QString clip = QDir(work.path()).filePath("clip.mkv");
    const QString film = QDir(work.path()).filePath("film.mkv");
    // Keyframes every 2 s, as films often have; a plain picture keeps the
    // two-hour film to a few hundred megabytes.
    run_or_fail({native(*ffmpeg),
                 "-v",
                 "error",
                 "-nostdin",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc2=s=1920x1080:r=25:d=" + std::to_string(clip_seconds),
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(clip_seconds),
                 "-c:v",
                 "libx264",
                 "-preset",
                 "ultrafast",
                 "-crf",
                 "40",
                 "-pix_fmt",
                 "yuv420p",
                 "-g",
                 "50",
                 "-c:a",
                 "ac3",
                 "-ac",
                 "6",
                 native(clip)},
                "could not make the clip");
    run_or_fail({native(*ffmpeg), "-v", "error", "-nostdin", "-y", "-stream_loop", std::to_string(film_loops - 1), "-i",
                 native(clip), "-c", "copy", native(film)},
                "could not make the two-hour film");

    const ConversionPlan copy = plan_conversion(probe_media(clip), QLocale::system(), CastStep::as_decided);
    if (!copy.copy_video) {
        std::fprintf(stderr, "the clip's picture is not one every TV decodes\n");
        return 1;
    }
    const double per_minute = 60.0 / clip_seconds;
    const double copy_cpu = conversion_cpu(*ffmpeg, clip, copy) * per_minute;
    const double encode_cpu = conversion_cpu(*ffmpeg, clip, ConversionPlan{}) * per_minute;
    std::printf("ffmpeg's processor time per minute of 1080p H.264/AC-3 film, converted to the end\n");
    std::printf("  picture copied, sound converted   %8.2f s\n", copy_cpu);
    std::printf("  picture encoded again (old path)  %8.2f s  (reference)\n", encode_cpu);
    std::printf("  ratio                             %8.3f\n", copy_cpu / encode_cpu);

    // The TV is 10 minutes in; the conversion may run the lead past that.
    HLSTranscoder transcoder;
    const LeadPolicy lead;
    const auto started = Clock::now();
    const QString playlist = transcoder.start(film, Seconds(0), std::chrono::seconds(120), {}, copy);
    transcoder.set_playhead(Seconds(600));
    while (!transcoder.held_for_lead()) {
        if (seconds_since(started) > 600) {
            std::fprintf(stderr, "the conversion was never held\n");
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(2s);  // held means held: nothing more is written
    QFile list(playlist);
    list.open(QIODevice::ReadOnly);
    const double converted = hls_playlist_seconds(list.readAll()).count();
    const double folder = static_cast<double>(folder_bytes(transcoder.output_directory()));
    const double whole = static_cast<double>(QFileInfo(film).size());
    transcoder.stop();
    std::printf("the temporary folder 10 minutes into a two-hour film (lead %.0f s, held after %.1f s)\n",
                lead.ahead_limit.count(), seconds_since(started) - 2.0);
    std::printf("  film converted        %8.0f s of %d s   (TV at 600 s + lead %.0f s)\n", converted,
                clip_seconds * film_loops, lead.ahead_limit.count());
    std::printf("  folder                %8.1f MB\n", folder / 1e6);
    std::printf("  the whole film        %8.1f MB  (reference: what an unbounded copy reaches)\n", whole / 1e6);
    std::printf("  ratio                 %8.3f\n", folder / whole);
    return 0;
}
