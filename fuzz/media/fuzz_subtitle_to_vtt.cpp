// Any bytes, under any file name and offset, convert without failing, and
// the result is always a WebVTT text.
#include "media/subtitles.h"

using reelhome::subtitle_bytes_to_vtt;

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const char* const names[] = {"a.srt", "a.vtt", "a.VTT", "a.txt", "subtitles"};
    static const double offsets[] = {0.0, 5.0, 90.5, 0.0625, 3599.9996, -1.0, 1e9, 0.001};
    const QString name = QString::fromLatin1(names[data[0] % 5]);
    const double offset = offsets[data[1] % 8];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    const QString text = subtitle_bytes_to_vtt(bytes, name, reelhome::Seconds(offset));
    if (!text.startsWith(QStringLiteral("WEBVTT")))
        std::abort();
    if (offset > 0 && !text.endsWith(u'\n'))
        std::abort();
    return 0;
}
