#pragma once

#include "base/seconds.h"

#include <QString>

#include <optional>

namespace reelhome {

// Converts an SRT or WebVTT file into a WebVTT file at `destination`, cue
// times moved back by `offset` when it is positive. Throws
// std::system_error (the operating system's message) when the source cannot
// be read or the destination cannot be written. Returns `destination`.
QString subtitle_to_vtt(const QString& source, const QString& destination, Seconds offset = Seconds(0));

// The pure text conversion behind subtitle_to_vtt: raw file bytes in,
// WebVTT text out. `source_name` decides only by its suffix.
QString subtitle_bytes_to_vtt(const QByteArray& bytes, const QString& source_name, Seconds offset = Seconds(0));

// subtitle_bytes_to_vtt, written to `destination` as subtitle_to_vtt writes.
QString write_subtitle_bytes_as_vtt(const QByteArray& bytes, const QString& source_name, const QString& destination,
                                    Seconds offset = Seconds(0));

// The movie's path with its suffix replaced by .srt, .vtt, .SRT or .VTT,
// the first that names an existing regular file.
std::optional<QString> find_sidecar_subtitle(const QString& movie);

// The pieces of the conversion, for their own tests: cue times of a WebVTT
// text moved back, a cue time read, a cue time written.
QString shift_webvtt(const QString& text, Seconds offset);
Seconds timestamp_seconds(const QString& value);
QString vtt_timestamp(Seconds time);

}  // namespace reelhome
