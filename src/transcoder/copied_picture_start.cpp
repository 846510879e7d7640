/*
 * Builds an ffmpeg command that lists one copied video packet, and reads that packet's time from
 * the listing. The command reuses the conversion's arguments up to its input, so options placed
 * before the input, such as a seek, apply unchanged. The parser needs the time base line first,
 * then converts the first packet's timestamp to seconds.
 */
#include "transcoder/copied_picture_start.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace reelhome {

std::vector<QString> copied_picture_start_command(const std::vector<QString>& conversion)
{
    auto input = std::find(conversion.begin(), conversion.end(), QStringLiteral("-i"));
    // Without "-i", or with nothing after it, the result is an empty command, which callers must
    // not run.
    if (input == conversion.end() || std::next(input) == conversion.end())
        return {};
    // Copies through the input's name: {"ffmpeg", "-ss", "60", "-i", "film.mkv", ...} keeps those
    // five arguments.
    std::vector<QString> args(conversion.begin(), std::next(input, 2));
    // The first packet copied is the keyframe the picture begins on: a copy
    // leaves out whatever comes before a keyframe.
    args.insert(args.end(), {"-copyts", "-start_at_zero", "-map", "0:v:0", "-c:v", "copy", "-frames:v", "1", "-f",
                             "framecrc", "-"});
    return args;
}

std::optional<Seconds> first_packet_time_from_framecrc(const QByteArray& listing)
{
    // "#tb 0: 1/1000" gives stream 0's time base; each packet line is
    // "stream, dts, pts, duration, size, checksum" in it.
    std::optional<double> time_base;
    for (const QByteArray& raw : listing.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#tb 0:")) {
            const QList<QByteArray> fraction = line.mid(6).trimmed().split('/');
            bool numerator_ok = false;
            bool denominator_ok = false;
            const double numerator = fraction.value(0).toDouble(&numerator_ok);
            const double denominator = fraction.value(1).toDouble(&denominator_ok);
            // A malformed fraction or a denominator of zero sets no time base, so the packet line
            // that follows yields nothing rather than a wrong time.
            if (fraction.size() == 2 && numerator_ok && denominator_ok && denominator > 0)
                time_base = numerator / denominator;
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(',');
        if (!time_base || fields.size() < 3 || fields[0].trimmed() != "0")
            return std::nullopt;
        bool ok = false;
        const qlonglong pts = fields[2].trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // The presentation time is the third field: with a time base of 1/1000, "0, 4920, 5000,
        // ..." gives 5 seconds.
        const double seconds = static_cast<double>(pts) * *time_base;
        if (!std::isfinite(seconds))
            return std::nullopt;
        return Seconds(seconds);
    }
    return std::nullopt;
}

}  // namespace reelhome
