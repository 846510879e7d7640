#pragma once

#include "base/seconds.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace reelhome {

// Converts an SRT or WebVTT file into a WebVTT file at `destination`, cue
// times moved back by `offset` (forward when it is negative; a cue moved
// before the start is cut there or dropped). Throws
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

// Every subtitle file beside the movie: those find_sidecar_subtitle tries,
// in its order, then those with a tag between the movie's name and the
// suffix ("Film.en.srt", "Film.fr.forced.vtt"), by name.
std::vector<QString> find_sidecar_subtitles(const QString& movie);
// The pure half: which of `names`, the files in the movie's folder, go with
// the movie named `movie_name`, in that order.
QStringList sidecar_subtitle_names(const QString& movie_name, const QStringList& names);
// The language tag in a subtitle file's name beside `movie_name`
// ("Film.fr.srt" gives "fr", "Film.pt-BR.forced.srt" "pt-BR"); empty when
// the name carries none.
QString sidecar_language(const QString& movie_name, const QString& subtitle_name);

// The pieces of the conversion, for their own tests: cue times of a WebVTT
// text moved back, a cue time read, a cue time written.
QString shift_webvtt(const QString& text, Seconds offset);
Seconds timestamp_seconds(const QString& value);
QString vtt_timestamp(Seconds time);

}  // namespace reelhome
