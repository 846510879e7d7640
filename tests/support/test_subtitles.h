#pragma once

#include <QString>

namespace reelhome::testing {

// An SRT file with a cue "One" from 1 s to 3 s and a cue "Forty" from 40 s
// to 45 s: the late cue shows where a restarted conversion moved it.
void write_subtitles(const QString& path);

}  // namespace reelhome::testing
