#pragma once

#include "media/embedded_subtitles.h"
#include "media/media_info.h"

#include <QStringList>

#include <vector>

namespace reelhome {

// What the "Sound track" list calls each of a movie's sound tracks: its
// language ("English", else "Sound 2"), and its codec and channels when
// another track has the same language ("English — AC-3 5.1").
QStringList sound_track_names(const std::vector<AudioStream>& sounds);

// What the "Subtitle track" list says of a stream of pictures, which the TV
// cannot be sent.
QString picture_subtitle_name(const SubtitleStream& stream);

}  // namespace reelhome
