#pragma once

#include "base/child_process.h"
#include "bench_stats.h"
#include "transcoder/hls_transcoder.h"
#include "transcoder/stream_readiness.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace reelhome::bench {

// The reference for the conversion benchmarks: ffmpeg run with exactly the
// transcoder's command line, timed until its stream is ready by the same
// test, polled far more often than the transcoder does. With `ending`, it
// also gives how long ffmpeg then takes to end after SIGTERM (what "Stop"
// must wait for); otherwise it is killed outright. `plan` says which
// streams are copied (none by default: the full encode).
inline double bare_ffmpeg_first_segment(const QString& ffmpeg, const QString& encoder, const QString& movie,
                                        double offset, double* ending = nullptr, const ConversionPlan& plan = {})
{
    using namespace std::chrono_literals;
    QTemporaryDir output;
    std::vector<std::string> argv;
    for (const QString& arg : HLSTranscoder::command_line(ffmpeg, movie, Seconds(offset), encoder, output.path(), plan))
        argv.push_back(QFile::encodeName(arg).toStdString());
    const std::filesystem::path directory(QFile::encodeName(output.path()).toStdString());

    const auto start = Clock::now();
    const auto child = ChildProcess::spawn(argv);
    while (!hls_stream_ready(directory, plan.segments)) {
        if (!child->running())
            throw std::runtime_error("bare ffmpeg ended before its first segment");
        std::this_thread::sleep_for(2ms);
    }
    const double elapsed = seconds_since(start);
    if (ending) {
        const auto asked = Clock::now();
        child->terminate();
        if (!child->wait_for(5s))
            child->kill();
        *ending = seconds_since(asked);
    } else {
        child->kill();
    }
    child->wait_for(5s);
    return elapsed;
}

}  // namespace reelhome::bench
