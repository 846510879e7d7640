#pragma once

#include "base/seconds.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace reelhome {

inline constexpr std::chrono::seconds keyframe_look_time_limit{20};

// Where a copy of the movie's picture that is asked to start at `target`
// really starts: the keyframe at or before it, as FFmpeg's seek finds it
// (from the file's index), in the movie's own time. `file_start` is the
// file's start time, which FFmpeg's seeks add and packet times include.
// None when ffprobe is missing, fails or finds no keyframe there.
std::optional<Seconds> keyframe_at_or_before(const QString& movie, Seconds target, Seconds file_start = Seconds(0),
                                             std::chrono::milliseconds limit = keyframe_look_time_limit);

// The pure half: the first packet of ffprobe's answer, when it is a
// keyframe at or before `file_target` (in the file's time).
std::optional<Seconds> keyframe_from_ffprobe_packets(const QByteArray& json, Seconds file_target);

}  // namespace reelhome
