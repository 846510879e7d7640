#pragma once

#include "base/seconds.h"

namespace reelhome {

// The arithmetic between movie times and the window's sliders, apart from
// any widget so each rule can be checked on its own.

// Position slider steps (0..1000) for a movie time; truncated, at most 1000.
int position_slider_value(Seconds current, Seconds duration);
// Volume slider steps (0..100) for a device level of 0.0..1.0; truncated.
int volume_slider_value(double level);
// Where a jump lands: never before the start, no limit past the end.
Seconds relative_seek_target(Seconds movie_time, Seconds step);
// The movie time a released position slider stands for.
Seconds slider_seek_target(Seconds duration, int slider_value);

}  // namespace reelhome
