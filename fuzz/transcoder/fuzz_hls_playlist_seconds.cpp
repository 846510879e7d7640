// Whatever a playlist holds, half-written or garbage, the seconds it lists
// are a finite, non-negative count: the conversion lead compares them with
// the TV's position.
#include "transcoder/hls_playlist_seconds.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray playlist(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const double seconds = reelhome::hls_playlist_seconds(playlist).count();
    if (!std::isfinite(seconds) || seconds < 0)
        std::abort();
    return 0;
}
