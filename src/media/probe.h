#pragma once

#include "media/media_info.h"

#include <chrono>

namespace reelhome {

inline constexpr std::chrono::seconds probe_time_limit{30};

// Probes `path` with ffprobe; falls back to a guess by suffix when ffprobe is
// missing, fails, runs too long or prints no JSON. A document of the wrong
// shape throws std::runtime_error.
MediaInfo probe_media(const QString& path, std::chrono::milliseconds limit = probe_time_limit);

// The guess by suffix used when ffprobe gives no answer.
MediaInfo fallback_probe(const QString& path);

// Builds a MediaInfo from ffprobe's JSON output (pure; throws
// std::runtime_error for a document of the wrong shape, std::invalid_argument
// when `json` is not valid JSON at all).
MediaInfo media_info_from_ffprobe_json(const QString& path, const QByteArray& json);

// The movie's path as FFmpeg's programs should be given it: unchanged when
// absolute, otherwise prefixed with "./" so that it cannot read as an option
// or a protocol.
QString ffprobe_input_argument(const QString& path);

}  // namespace reelhome
