#pragma once

#include <QString>

namespace reelhome {

// A fresh random token that names a subtitle file to the media server: a
// version-4 UUID as 32 lower-case hex digits.
QString new_subtitle_token();
// The track id a token gives: its first seven hex digits as a number, plus 1.
int subtitle_track_id(const QString& token);

}  // namespace reelhome
