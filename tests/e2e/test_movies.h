#pragma once

#include "base/child_process.h"

#include <QString>

#include <memory>
#include <vector>

namespace reelhome::testing {

// What a test movie is made of; all of it comes from ffmpeg's lavfi sources.
struct MovieRecipe {
    int width = 160;
    int height = 90;
    int frame_rate = 10;
    int seconds = 60;
    QString audio_codec = QStringLiteral("aac");  // "ac3" makes a file that needs conversion in .mkv
    // An SRT file muxed into the movie as an English subtitle stream of
    // this codec ("mov_text" in .mp4, "srt" in .mkv); none when empty.
    QString inner_subtitles;
    QString inner_subtitle_codec;
};

// Encodes several movies at once and waits for all of them.
class MovieMaker {
public:
    void start(const QString& path, const MovieRecipe& recipe);
    // Throws std::runtime_error naming the movie and ffmpeg's last words.
    void wait_all(int limit_ms = 180000);

private:
    std::vector<std::pair<QString, std::unique_ptr<ChildProcess>>> _running;
};

// An SRT file with a cue "One" from 1 s to 3 s and a cue "Forty" from 40 s
// to 45 s: the late cue shows where a restarted conversion moved it.
void write_subtitles(const QString& path);

}  // namespace reelhome::testing
