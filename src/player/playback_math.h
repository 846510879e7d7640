#pragma once

#include <QString>

namespace reelhome {

// The arithmetic between device times, the sliders and the subtitle track,
// apart from any widget so each rule can be checked on its own.

// Position slider steps (0..1000) for a movie time; truncated, at most 1000.
int position_slider_value(double current, double duration);
// Volume slider steps (0..100) for a device level of 0.0..1.0; truncated.
int volume_slider_value(double level);
// Where a jump lands: never before the start, no limit past the end.
double relative_seek_target(double movie_time, double step);
// The movie time a released position slider stands for.
double slider_seek_target(double duration, int slider_value);

// A fresh random token: a version-4 UUID as 32 lower-case hex digits.
QString new_subtitle_token();
// The track id a token gives: its first seven hex digits as a number, plus 1.
int subtitle_track_id(const QString& token);

}  // namespace reelhome
