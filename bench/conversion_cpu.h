#pragma once

#include "base/child_process.h"
#include "transcoder/hls_transcoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace reelhome::bench {

inline std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Processor time of this process's ended children, user and system.
inline double children_cpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the transcoder's command line for `movie` to its end and returns
// ffmpeg's processor time; a failed conversion ends the benchmark.
inline double conversion_cpu(const QString& ffmpeg, const QString& movie, const ConversionPlan& plan)
{
    using namespace std::chrono_literals;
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

}  // namespace reelhome::bench
