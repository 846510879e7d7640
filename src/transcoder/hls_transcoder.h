#pragma once

#include "transcode_error.h"

#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace reelhome {

class ChildProcess;

// Runs ffmpeg to turn a movie, from a start time on, into an HLS event
// playlist of ~4 s segments in a private temporary directory.
class HLSTranscoder {
public:
    HLSTranscoder();   // does no work
    ~HLSTranscoder();  // stops a running conversion

    HLSTranscoder(const HLSTranscoder&) = delete;
    HLSTranscoder& operator=(const HLSTranscoder&) = delete;

    // Returns the playlist path once the playlist and a first non-empty
    // segment exist. Throws TranscodeError, std::system_error (ffmpeg cannot
    // be started) or ProcessTimeout (the encoder listing hung).
    QString start(const QString& source, double start_at = 0.0, double timeout = 35.0);
    // Ends ffmpeg (SIGTERM, 3 s, SIGKILL, 2 s) and removes the directory.
    void stop();

    // Both throw std::runtime_error("Transcoder has not started").
    QString output_directory() const;
    QString playlist() const;

    static QString _select_encoder(const QString& ffmpeg);
    // The full ffmpeg argument vector, program path first.
    static std::vector<QString> command_line(const QString& ffmpeg, const QString& source,
                                             double source_offset, const QString& encoder,
                                             const QString& output_directory);
    // Fixed-point text with exactly three decimals, ties to even.
    static QString format_offset(double seconds);

    double source_offset() const;
    std::vector<QString> log_lines() const;
};

}  // namespace reelhome
