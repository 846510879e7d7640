/*
 * Stateless conversions between movie times or volume levels and whole slider steps, plus track
 * ids derived from random tokens.
 */
#include "player/playback_math.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace reelhome {

int position_slider_value(double current, double duration)
{
    // Limit before converting: a time past the end must not overflow.
    const double steps = std::min(1000.0, 1000.0 * current / duration);
    if (!(steps > 0))
        return 0;
    return static_cast<int>(std::trunc(steps));
}

int volume_slider_value(double level)
{
    const double steps = std::clamp(level, 0.0, 1.0) * 100.0;
    // clamp lets NaN through, and converting NaN to int is undefined, so it becomes 0.
    return std::isnan(steps) ? 0 : static_cast<int>(std::trunc(steps));
}

double relative_seek_target(double movie_time, double step)
{
    return std::max(0.0, movie_time + step);
}

double slider_seek_target(double duration, int slider_value)
{
    return duration * slider_value / 1000.0;
}

QString new_subtitle_token()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

int subtitle_track_id(const QString& token)
{
    // Seven hex digits stay below 2^28, so the sum fits an int; adding 1 rules out id 0.
    return token.left(7).toInt(nullptr, 16) + 1;
}

}  // namespace reelhome
