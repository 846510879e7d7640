#include "media/keyframe_seek.h"

#include "base/child_process.h"
#include "media/locate_binary.h"
#include "media/probe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace reelhome {

namespace {

// Packet times come as decimal text ("30.000000") or "N/A".
std::optional<double> time_of(const QJsonValue& value)
{
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// A packet's time may carry the container's rounding; a keyframe that far
// past the target is still the one the seek found.
constexpr double rounding = 0.0005;

}  // namespace

std::optional<Seconds> keyframe_from_ffprobe_packets(const QByteArray& json, Seconds file_target)
{
    const QJsonArray packets = QJsonDocument::fromJson(json).object().value(QStringLiteral("packets")).toArray();
    if (packets.isEmpty() || !packets.first().isObject())
        return std::nullopt;
    const QJsonObject packet = packets.first().toObject();
    if (!packet.value(QStringLiteral("flags")).toString().startsWith(u'K'))
        return std::nullopt;
    std::optional<double> time = time_of(packet.value(QStringLiteral("pts_time")));
    if (!time)
        time = time_of(packet.value(QStringLiteral("dts_time")));
    if (!time || *time > file_target.count() + rounding)
        return std::nullopt;
    return Seconds(*time);
}

std::optional<Seconds> keyframe_at_or_before(const QString& movie, Seconds target, Seconds file_start,
                                             std::chrono::milliseconds limit)
{
    const std::optional<QString> ffprobe = locate_binary(QStringLiteral("ffprobe"));
    if (!ffprobe)
        return std::nullopt;
    // The same backward seek FFmpeg makes for "-ss" before "-i"; the first
    // video packet after it is where a copy of the picture begins.
    const Seconds file_target = target + file_start;
    const std::vector<std::string> argv{
        QFile::encodeName(*ffprobe).toStdString(),
        "-v",
        "error",
        "-select_streams",
        "v:0",
        "-read_intervals",
        QString::number(file_target.count(), 'f', 3).toStdString() + "%+#1",
        "-show_entries",
        "packet=pts_time,dts_time,flags",
        "-of",
        "json",
        QFile::encodeName(ffprobe_input_argument(movie)).toStdString(),
    };
    ProcessResult result;
    try {
        result = run_process(argv, limit);
    } catch (const std::system_error&) {
        return std::nullopt;
    } catch (const ProcessTimeout&) {
        return std::nullopt;
    }
    if (result.exit_status != 0)
        return std::nullopt;
    const std::optional<Seconds> found =
        keyframe_from_ffprobe_packets(QByteArray::fromStdString(result.standard_output), file_target);
    if (!found)
        return std::nullopt;
    return std::max(Seconds(0), *found - file_start);
}

}  // namespace reelhome
