#include "transcoder/fragmented_mp4_sound.h"

namespace reelhome {

bool fragmented_mp4_keeps_sound(const AudioStream& sound)
{
    if (sound.codec.compare(QLatin1String("aac"), Qt::CaseInsensitive) != 0)
        return false;
    // No profile given is taken as the common LC, as for direct play.
    const bool low_complexity =
        sound.profile.isEmpty() || sound.profile.compare(QLatin1String("lc"), Qt::CaseInsensitive) == 0;
    // Unknown channels are not assumed to be two: converting costs little.
    return low_complexity && sound.channels && *sound.channels <= 2;
}

}  // namespace reelhome
