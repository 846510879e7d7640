#pragma once

#include "embedded_subtitles.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace reelhome {

// The answer of a look for subtitles inside a movie, brought back to the
// window. `look` numbers the request, so an answer that a later choice of
// the user has overtaken is recognised and dropped.
struct MovieSubtitleLook {
    std::uint64_t look = 0;
    QString movie;
    std::optional<SubtitleStream> stream;  // the stream to use; none when the movie has none
};

// A stream inside the movie that a preparation extracts when no subtitle
// file is chosen.
struct MovieSubtitleChoice {
    QString movie;
    int stream_index = 0;
};

}  // namespace reelhome
