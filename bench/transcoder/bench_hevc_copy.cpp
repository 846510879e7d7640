// What copying an HEVC film into fragmented MP4 saves, for a 1080p film and
// a 4K one (10-bit Main 10 where this libx265 makes it), both with 5.1 AC-3
// sound in .mkv, as such films come:
//
// 1. ffmpeg's processor time per minute of film, copying the picture into
//    fMP4 against encoding it to H.264 as the transcoder does for a TV
//    without HEVC, both run to the end in the same session (goal: ≤ 0.05).
// 2. The time from HLSTranscoder::start to its return, from the start and
//    for a jump (which also looks up where the copy begins), against the
//    same ffmpeg command line run bare and watched closely.
#include "bare_ffmpeg.h"
#include "bench_stats.h"

#include "base/child_process.h"
#include "media/locate_binary.h"
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace reelhome;
using namespace std::chrono_literals;
using reelhome::bench::bare_ffmpeg_first_segment;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

constexpr int clip_seconds = 10;
constexpr int film_loops = 6;  // a minute of the clip, by stream copy
constexpr int runs = 5;
constexpr double jump = 30.05;  // just past a keyframe (one every 2 s)

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool run_quietly(const std::vector<std::string>& argv, std::string* error = nullptr)
{
    const ProcessResult made = run_process(argv, 1800s);
    if (error)
        *error = made.standard_error;
    return made.exit_status == 0;
}

// Processor time of this process's ended children, user and system.
double children_cpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the transcoder's command line to the end and returns ffmpeg's
// processor time.
double conversion_cpu(const QString& ffmpeg, const QString& movie, const ConversionPlan& plan)
{
    QTemporaryDir output;
    std::vector<std::string> argv;
    for (const QString& arg : HLSTranscoder::command_line(ffmpeg, movie, Seconds(0), "libx264", output.path(), plan))
        argv.push_back(native(arg));
    const double before = children_cpu();
    const auto child = ChildProcess::spawn(argv);
    child->wait_for(1800s);
    if (child->exit_status() != 0) {
        std::fprintf(stderr, "the conversion of %s failed\n", native(movie).c_str());
        std::exit(1);
    }
    return children_cpu() - before;
}

struct Film {
    QString clip;  // 10 s
    QString film;  // a minute
    QString picture;
};

// An HEVC clip at x265's fastest preset (which still makes B-frames) with
// a keyframe every 2 s, lengthened to a minute by stream copy.
Film make_film(const QString& ffmpeg, const QDir& directory, const QString& name, const QString& size,
               const QString& pixel_format)
{
    Film made{directory.filePath(name + "-clip.mkv"), directory.filePath(name + ".mkv"),
              size + (pixel_format == "yuv420p10le" ? " HEVC Main 10" : " HEVC Main")};
    const std::string seconds = std::to_string(clip_seconds);
    std::string error;
    if (!run_quietly({native(ffmpeg),
                      "-v",
                      "error",
                      "-nostdin",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=s=" + size.toStdString() + ":r=25:d=" + seconds,
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                      "-c:v",
                      "libx265",
                      "-preset",
                      "ultrafast",
                      "-x265-params",
                      "keyint=50:min-keyint=50:scenecut=0:log-level=error",
                      "-pix_fmt",
                      pixel_format.toStdString(),
                      "-c:a",
                      "ac3",
                      "-ac",
                      "6",
                      native(made.clip)},
                     &error)) {
        made.clip.clear();
        made.picture += ": " + QString::fromStdString(error).trimmed();
        return made;
    }
    if (!run_quietly({native(ffmpeg), "-v", "error", "-nostdin", "-y", "-stream_loop", std::to_string(film_loops - 1),
                      "-i", native(made.clip), "-c", "copy", native(made.film)})) {
        std::fprintf(stderr, "could not lengthen %s\n", native(made.clip).c_str());
        std::exit(1);
    }
    return made;
}

double transcoder_start(const QString& movie, double offset, const ConversionPlan& plan)
{
    HLSTranscoder transcoder;
    const auto started = Clock::now();
    transcoder.start(movie, Seconds(offset), 60s, {}, plan);
    const double elapsed = seconds_since(started);
    transcoder.stop();
    return elapsed;
}

void measure(const QString& ffmpeg, const Film& film)
{
    // What the app does for a TV that decodes HEVC, and for one that does not.
    const ConversionPlan copy{true, false, 0, SegmentFormat::fmp4};
    const ConversionPlan encode{};
    const double per_minute = 60.0;
    const double copy_cpu = conversion_cpu(ffmpeg, film.film, copy) / (clip_seconds * film_loops) * per_minute;
    // The encode is measured on the 10 s clip: a minute of it would take long.
    const double encode_cpu = conversion_cpu(ffmpeg, film.clip, encode) / clip_seconds * per_minute;
    std::printf("%s, 5.1 AC-3: ffmpeg's processor time per minute of film, converted to the end\n",
                native(film.picture).c_str());
    std::printf("  HEVC copied into fMP4, sound converted  %8.2f s\n", copy_cpu);
    std::printf("  encoded to 1080p H.264 (libx264)        %8.2f s  (reference)\n", encode_cpu);
    std::printf("  ratio                                   %8.4f  (goal <= 0.05)\n", copy_cpu / encode_cpu);

    for (const double offset : {0.0, jump}) {
        std::vector<double> ours;
        std::vector<double> bare;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(transcoder_start(film.film, offset, copy));
            bare.push_back(bare_ffmpeg_first_segment(ffmpeg, QString(), film.film, offset, nullptr, copy));
        }
        std::printf("  start to ready, %s (median of %d)\n", offset == 0.0 ? "from the start" : "a jump to 30.05 s",
                    runs);
        std::printf("    HLSTranscoder::start                 %8.3f s\n", median(ours));
        std::printf("    bare ffmpeg, same command line        %8.3f s  (reference)\n", median(bare));
        std::printf("    ratio                                 %8.2f\n", median(ours) / median(bare));
    }
}

}  // namespace

int main()
{
    const auto ffmpeg = locate_binary("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "bench_hevc_copy needs ffmpeg\n");
        return 1;
    }
    const ProcessResult encoders = run_process({native(*ffmpeg), "-hide_banner", "-encoders"}, 30s);
    if (encoders.standard_output.find(" libx265 ") == std::string::npos) {
        std::printf("skipped: this ffmpeg has no libx265 to make an HEVC film with\n");
        return 0;
    }
    QTemporaryDir work;
    const QDir directory(work.path());
    measure(*ffmpeg, make_film(*ffmpeg, directory, "hd", "1920x1080", "yuv420p"));
    Film uhd = make_film(*ffmpeg, directory, "uhd", "3840x2160", "yuv420p10le");
    if (uhd.clip.isEmpty()) {
        std::printf("(no 10-bit HEVC from this libx265 (%s); the 4K film is 8-bit)\n", native(uhd.picture).c_str());
        uhd = make_film(*ffmpeg, directory, "uhd", "3840x2160", "yuv420p");
    }
    if (uhd.clip.isEmpty()) {
        std::fprintf(stderr, "could not make the 4K film: %s\n", native(uhd.picture).c_str());
        return 1;
    }
    measure(*ffmpeg, uhd);
    return 0;
}
