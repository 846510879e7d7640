#pragma once

#include "media/embedded_subtitles.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// One text track a movie can show on the TV: a subtitle file (beside the
// movie, or chosen by hand) or a text stream inside the movie.
struct SubtitleOption {
    std::optional<QString> file;
    std::optional<SubtitleStream> stream;

    static SubtitleOption of_file(const QString& file);
    static SubtitleOption of_stream(const SubtitleStream& stream);

    // What the window and the TV's track menu call it: the file's name
    // ("Film.fr.srt"), or the stream's language ("English — from the movie").
    QString name() const;
    // The language tag the TV is told (BCP 47: "fr", "pt-BR"), from the file's
    // name beside `movie` or the stream's tag; "en-US" when neither says.
    QString language(const QString& movie) const;

    bool operator==(const SubtitleOption&) const = default;
};

// What a look beside and inside a movie finds.
struct FoundTracks {
    // The files beside it first, then its text streams.
    std::vector<SubtitleOption> subtitles;
    std::vector<SubtitleStream> pictures;
    // The one shown unless the person chooses: see default_subtitle.
    std::optional<int> shown;

    bool operator==(const FoundTracks&) const = default;
};

// The track shown unless the person chooses: the first file beside the
// movie, else the stream choose_subtitle_stream takes; none when
// there are no tracks.
std::optional<int> default_subtitle(const std::vector<SubtitleOption>& subtitles, const QLocale& locale);

// A movie's text tracks and the one shown, none for Off.
struct TrackChoice {
    std::vector<SubtitleOption> subtitles;
    std::optional<int> shown;

    bool operator==(const TrackChoice&) const = default;
};

// The tracks once a look answered: what it found, then those known before
// that it did not find (a file chosen by hand, one beside the movie that has
// gone since). The one shown stays when the person chose it (or Off) or it
// is a file found before; otherwise the look's default shows.
TrackChoice merge_found_tracks(const TrackChoice& known, bool chosen, const FoundTracks& found);

// Looks for the files beside `movie` and the streams inside it; ffprobe may
// take seconds on a slow disk. A movie that cannot be read has no streams.
FoundTracks find_tracks(const QString& movie, const QLocale& locale);

}  // namespace reelhome
