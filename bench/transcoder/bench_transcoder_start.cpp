// Time from HLSTranscoder::start to its return on a 1080p movie, against the
// same ffmpeg command line run bare and watched closely for its first
// segment. The difference is what the transcoder adds: the encoder listing,
// the directory set-up and the 0.2 s readiness polling.
#include "bare_ffmpeg.h"
#include "bench_stats.h"

#include "base/child_process.h"
#include "media/locate_binary.h"
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

using namespace reelhome;
using namespace std::chrono_literals;
using reelhome::bench::bare_ffmpeg_first_segment;
using reelhome::bench::Clock;
using reelhome::bench::median;
using reelhome::bench::seconds_since;

namespace {

// Used by both loops in main, so the encoding and copying medians rest on equally many samples. An
// odd count has a single middle value.
constexpr int runs = 5;

// Paths go to ffmpeg as the bytes the file system uses, so a name with non-ASCII letters still
// finds its file.
std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// 1080p at 25 fps with a picture change every 2 s (standing in for scene
// cuts), stereo AC-3 audio: a movie that needs live conversion.
QString make_movie(const QString& ffmpeg, const QDir& directory)
{
    const QString movie = directory.filePath("movie.mkv");
    // The negate filter is on while t mod 4 is below 2: the picture is inverted from 0 to 2 s,
    // plain from 2 to 4 s, inverted again from 4 s. Over 12 s that gives changes at 2, 4, 6, 8 and
    // 10 s. Picture and sound are given the same length, so neither stream outlasts the other.
    const ProcessResult made = run_process({native(ffmpeg),
                                            "-v",
                                            "error",
                                            "-nostdin",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc2=s=1920x1080:r=25:d=12,negate=enable='lt(mod(t,4),2)'",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=12",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-crf",
                                            "30",
                                            "-c:a",
                                            "ac3",
                                            native(movie)},
                                           600s);
    // Nothing can be measured without the movie, so the program ends here with ffmpeg's own
    // message, and callers can rely on the returned path.
    if (made.exit_status != 0) {
        std::fprintf(stderr, "could not generate the movie: %s\n", made.standard_error.c_str());
        std::exit(1);
    }
    return movie;
}

// The default plan encodes the picture again; main passes a copying plan for its second set of
// figures.
double time_transcoder(const QString& movie, const ConversionPlan& plan = {})
{
    // A new object for each run, so that no run starts with state left in the transcoder by the
    // one before.
    HLSTranscoder transcoder;
    const auto start = Clock::now();
    transcoder.start(movie, Seconds(0), std::chrono::seconds(600), {}, plan);
    // Read before stop(), so that ending the conversion is not counted as part of the start.
    const double elapsed = seconds_since(start);
    transcoder.stop();
    return elapsed;
}

}  // namespace

int main()
{
    const auto ffmpeg = locate_binary("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "bench_transcoder_start needs ffmpeg\n");
        return 1;
    }
    // Holds the movie that every run reads, so it has to live until the last measurement.
    QTemporaryDir work;
    const QString movie = make_movie(*ffmpeg, QDir(work.path()));
    // Chosen once before the loops and handed to the bare runs, which keeps this listing out of
    // their times.
    const QString encoder = HLSTranscoder::select_encoder(*ffmpeg);

    std::vector<double> transcoder_times;
    std::vector<double> bare_times;
    std::vector<double> listing_times;
    // Interleaved, so a change in machine load hits both sides alike.
    for (int run = 0; run < runs; ++run) {
        bare_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, movie, 0.0));
        transcoder_times.push_back(time_transcoder(movie));
        // The listing is timed by a separate call whose result is dropped. The "of which" figure
        // printed below is therefore an estimate of its share, not a part measured inside start().
        const auto listing = Clock::now();
        HLSTranscoder::select_encoder(*ffmpeg);
        listing_times.push_back(seconds_since(listing));
    }

    // Each median is taken on its own, so the ratio compares two typical times and not the two
    // halves of one run.
    const double transcoder = median(transcoder_times);
    const double bare = median(bare_times);
    std::printf("first segment of a 1080p movie (%s, median of %d runs)\n", encoder.toUtf8().constData(), runs);
    std::printf("  HLSTranscoder::start   %8.3f s\n", transcoder);
    std::printf("  bare ffmpeg            %8.3f s  (reference)\n", bare);
    std::printf("  ratio                  %8.3f\n", transcoder / bare);
    std::printf("  of which encoder listing %6.3f s\n", median(listing_times));

    // The same film with its picture copied, as the app converts it.
    const ConversionPlan copy{true, false, 0};
    std::vector<double> copy_times;
    std::vector<double> bare_copy_times;
    for (int run = 0; run < runs; ++run) {
        // Both sides get the same copying plan; with different plans the ratio would compare two
        // different conversions.
        bare_copy_times.push_back(bare_ffmpeg_first_segment(*ffmpeg, encoder, movie, 0.0, nullptr, copy));
        copy_times.push_back(time_transcoder(movie, copy));
    }
    std::printf("first segment of the same movie, picture copied (median of %d runs)\n", runs);
    std::printf("  HLSTranscoder::start   %8.3f s\n", median(copy_times));
    std::printf("  bare ffmpeg            %8.3f s  (reference)\n", median(bare_copy_times));
    // Copying leaves ffmpeg little to do, so a fixed delay weighs more here: 0.2 s on top of a
    // bare 0.1 s gives a ratio of 3, on top of 2 s only 1.1.
    std::printf("  ratio                  %8.3f\n", median(copy_times) / median(bare_copy_times));
    return 0;
}
