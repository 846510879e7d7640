// ffprobe's output is read without crashing whatever it holds; a document
// of the wrong shape or no JSON at all is reported by an exception.
#include "media/probe.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const reelhome::MediaInfo info = reelhome::media_info_from_ffprobe_json(QStringLiteral("/m/Movie.MP4"), json);
        (void)info.direct_play_supported();
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
