#pragma once

#include "base/child_process.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace reelhome::testing {

// What a test movie is made of; all of it comes from ffmpeg's lavfi sources,
// encoded as a film is (x264's medium preset, with B-frames) rather than for
// speed, so that what the app copies or converts looks like what it meets.
struct MovieRecipe {
    int width = 160;
    int height = 90;
    int frame_rate = 10;
    int seconds = 60;
    // A keyframe exactly this often and nowhere else, so that a test knows
    // where a copied picture can begin.
    int keyframe_seconds = 2;
    QString audio_codec = QStringLiteral("aac");  // "ac3" makes a file that needs conversion in .mkv
    // "libx265" makes HEVC (tagged hvc1 in .mp4, as players expect there).
    QString video_codec = QStringLiteral("libx264");
    // An SRT file muxed into the movie as an English subtitle stream of
    // this codec ("mov_text" in .mp4, "srt" in .mkv); none when empty.
    QString inner_subtitles;
    QString inner_subtitle_codec;
    // A French sound track after the English one: a higher tone, in stereo
    // where the first is mono, so a test can tell which one plays.
    bool french_sound = false;
};

// Encodes several movies at once and waits for all of them.
class MovieMaker {
public:
    void start(const QString& path, const MovieRecipe& recipe);
    // Throws std::runtime_error naming the movie and ffmpeg's last words.
    void wait_all(std::chrono::milliseconds limit = std::chrono::minutes(3));

private:
    std::vector<std::pair<QString, std::unique_ptr<ChildProcess>>> _running;
};

}  // namespace reelhome::testing
