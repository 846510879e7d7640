#pragma once

#include "base/seconds.h"
#include "base/stop_token.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace reelhome {

// A subtitle stream stored inside a movie file, as ffprobe reports it.
struct SubtitleStream {
    int index = 0;  // the stream's number in the file, as ffmpeg's -map takes it
    QString codec;
    QString language;  // the file's language tag, as written; may be empty
    QString title;
    bool is_default = false;

    bool operator==(const SubtitleStream&) const = default;
};

// A movie's subtitle streams: those of text, which the TV can be sent as
// WebVTT, and those of pictures (PGS, VobSub, DVB), which it cannot.
struct SubtitleStreams {
    std::vector<SubtitleStream> text;
    std::vector<SubtitleStream> pictures;

    bool operator==(const SubtitleStreams&) const = default;
};

inline constexpr std::chrono::seconds subtitle_look_time_limit{30};
// Reading a stream means reading the whole file, which on a slow disk takes
// minutes for a long film; the limit only catches an ffmpeg that hangs.
inline constexpr std::chrono::minutes subtitle_extraction_time_limit{15};

// The movie's subtitle streams that hold text, in file order. Streams of
// pictures (PGS, VobSub, DVB) are left out: they cannot become WebVTT. A
// movie ffprobe cannot read, or a missing ffprobe, gives none.
std::vector<SubtitleStream> find_text_subtitle_streams(const QString& movie,
                                                       std::chrono::milliseconds limit = subtitle_look_time_limit);

// Both kinds, in file order; none for a movie that cannot be read.
SubtitleStreams find_subtitle_streams(const QString& movie, std::chrono::milliseconds limit = subtitle_look_time_limit);

// The pure half of the above: ffprobe's JSON answer to the streams.
SubtitleStreams subtitle_streams_from_ffprobe_json(const QByteArray& json);
std::vector<SubtitleStream> text_subtitle_streams_from_ffprobe_json(const QByteArray& json);

// The stream flagged as default, else the first in the language of
// `locale`, else the first.
std::optional<SubtitleStream> choose_subtitle_stream(const std::vector<SubtitleStream>& streams, const QLocale& locale);

// What to call the stream in the window: its language in English
// ("English"), else its title, else "Subtitles".
QString subtitle_stream_name(const SubtitleStream& stream);

// The movie's stream `stream_index` as ffmpeg writes it in WebVTT, cue times
// as in the movie. Throws std::runtime_error with a message for the user
// when ffmpeg is missing, fails or runs past `limit`; OperationCancelled,
// with ffmpeg ended, once `stop` is triggered.
QByteArray read_subtitle_stream(const QString& movie, int stream_index, const StopToken& stop,
                                std::chrono::milliseconds limit = subtitle_extraction_time_limit);

// Several of the movie's streams in one pass over the file, since reading
// one reads the whole movie: each as WebVTT, in the order asked. ffmpeg
// writes them into `scratch_folder` on the way; failures as above.
std::vector<QByteArray> read_subtitle_streams(const QString& movie, const std::vector<int>& stream_indexes,
                                              const QString& scratch_folder, const StopToken& stop,
                                              std::chrono::milliseconds limit = subtitle_extraction_time_limit);

// read_subtitle_stream written as WebVTT to `destination`, cue times moved
// back by `offset` when it is positive; std::system_error when the
// destination cannot be written.
void extract_subtitle_stream(const QString& movie, int stream_index, const QString& destination, Seconds offset,
                             const StopToken& stop = StopToken(),
                             std::chrono::milliseconds limit = subtitle_extraction_time_limit);

}  // namespace reelhome
