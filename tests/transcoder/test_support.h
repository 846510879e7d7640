#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace reelhome::testing {

// Puts one of the scripts under fake_ffmpeg/ (or the program at an absolute
// path) first on PATH, named "ffmpeg", for as long as the object lives. The scripts find their side files
// through FAKE_PID_DIR, FAKE_ARGS_FILE and FAKE_STDERR_FILE.
class FakeFfmpeg {
public:
    explicit FakeFfmpeg(const QString& script);
    ~FakeFfmpeg();

    QString program() const;
    QString args_file() const;
    void set_error_output(const std::string& bytes);
    std::vector<QString> recorded_args() const;
    // Waits for the script to report its pid; -1 when it never does.
    pid_t wait_for_pid(std::chrono::milliseconds limit) const;
    std::vector<pid_t> reported_pids() const;
    void forget_reported_pids();

private:
    QTemporaryDir _dir;
    std::string _saved_path;
};

// Puts PATH back when it goes out of scope.
class PathOverride {
public:
    explicit PathOverride(const QString& value);
    ~PathOverride();

private:
    std::string _saved;
};

// True when the process has ended (also when only its zombie is left).
bool process_gone(pid_t pid);
// Polls process_gone until the limit.
bool wait_until_gone(pid_t pid, std::chrono::milliseconds limit);
// Live children of this process.
std::vector<pid_t> child_processes();

// Generated once per build tree with ffmpeg's test sources and shared by
// every test process. Their picture changes every 4 s or 2 s, so the
// conversion's segments come out at four seconds.
QString movie_1080p_with_ac3();  // 12 s, 1920x1080 at 10 fps, H.264, 5.1 AC-3, .mkv
QString movie_video_only_40s();  // 40 s, 320x240 H.264, no audio, .mkv
// 60 s, 640x360 at 25 fps, 8-bit H.264 High at level 4.0 with a keyframe
// every 5 s and nowhere else, stereo AC-3, .mkv: the common film whose
// picture every TV decodes and whose sound none does.
QString movie_keyframes_every_5s_with_ac3();
// Films as they come, with B-frames (the encoders' medium preset) and a
// keyframe every 2 s and nowhere else, 320x180 at 25 fps, in .mkv:
// 24 s of H.264 High with stereo AC-3,
QString movie_h264_with_b_frames();
// and 12 s of HEVC Main with two sounds, 5.1 AC-3 first and mono AAC
// second. Its GOPs are closed, so that every picture a copy begins with
// decodes and can be compared. Needs libx265 (see has_encoder).
QString movie_hevc_with_ac3_and_aac();
// Whether this ffmpeg was built with the encoder.
bool has_encoder(const QString& name);

// The MD5 of each decoded picture of `file`'s first video stream, `count`
// of them from picture number `first` on.
std::vector<QString> picture_checksums(const QString& file, int first, int count);
// Where each stream of `file` begins, in its own time, in stream order.
std::vector<double> stream_start_times(const QString& file);

struct ProbeResult {
    QString format;
    std::vector<QString> codecs;  // per stream, in order
    int width = 0;
    int height = 0;
    int audio_channels = 0;
    QString video_tag;  // the container's name for the picture's codec ("hvc1", "avc1"...)
};
ProbeResult probe(const QString& file);

}  // namespace reelhome::testing
