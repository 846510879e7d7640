#pragma once

#include "embedded_subtitles.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace reelhome {

// The answer of a look for subtitles inside a movie.
struct MovieSubtitleLook {
    QString movie;
    std::optional<SubtitleStream> stream;  // the stream to use; none when the movie has none
};

// A stream inside the movie that a preparation extracts when no subtitle
// file is chosen.
struct MovieSubtitleChoice {
    QString movie;
    int stream_index = 0;

    bool operator==(const MovieSubtitleChoice&) const = default;
};

}  // namespace reelhome

Q_DECLARE_METATYPE(reelhome::MovieSubtitleLook)
