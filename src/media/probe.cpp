/*
 * Learns what a movie file holds by running ffprobe and reading its JSON answer into a MediaInfo.
 * probe_media finds the program, runs it under a time limit and hands the output to
 * media_info_from_ffprobe_json, which picks the streams and reads their members through small
 * typed helpers. When ffprobe is absent, fails, runs too long or prints something that is not
 * JSON, fallback_probe guesses from the file's suffix instead. JSON of the wrong shape is
 * different: it raises an error that leaves probe_media.
 */
#include "media/probe.h"

#include "base/child_process.h"
#include "media/decimal_text.h"
#include "media/locate_binary.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace reelhome {

namespace {

// A runtime_error, unlike the invalid_argument of parse_json_value: probe_media catches only the
// latter, so the type chosen here decides whether the caller sees an error or a guess.
[[noreturn]] void wrong_shape(const char* what)
{
    throw std::runtime_error(std::string("ffprobe gave an unexpected answer: ") + what);
}

// Any single JSON value is a valid document, but Qt's reader accepts only an
// object or an array at the top. Wrapping the text in brackets lets it read
// any value; the text was one valid document exactly when the array then
// holds exactly one element.
QJsonValue parse_json_value(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    // Empty output makes an array of no elements and "1,2" one of two; both are refused here
    // although the bracketed text parses.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw std::invalid_argument("ffprobe's output is not valid JSON");
    return document.array().first();
}

// A missing or null member is merely unknown and gives none; a member of another type means the
// answer is not what was asked for, and throws with `description`.
std::optional<QString> text_member(const QJsonObject& object, const QString& key, const char* description)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrong_shape(description);
    return value.toString();
}

std::optional<int> integer_member(const QJsonObject& object, const QString& key, const char* description)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // JSON numbers arrive as doubles, so 41.0 passes as 41 while 41.5 throws. The range is checked
    // before the cast below, because converting a double that does not fit in an int is undefined.
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        wrong_shape(description);
    return static_cast<int>(number);
}

// ffprobe writes the duration as decimal text ("5.000000", or "N/A"); a
// value that does not read as a finite number means "unknown".
std::optional<double> duration_of(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;
    const std::string text = value.toString().trimmed().toStdString();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // One leading plus is taken off, so "+5.0" is parsed as "5.0".
    if (begin != end && *begin == '+')
        ++begin;
    if (begin != end && *begin == '+')
        return std::nullopt;  // "++1" is not a number
    return parse_decimal(std::string_view(begin, static_cast<std::size_t>(end - begin)), DecimalForm::scientific_ok);
}

// "25/1", "24000/1001"; "0/0" and anything else means unknown.
std::optional<double> frame_rate_of(const QJsonValue& value)
{
    // A value that is missing or not text turns into an empty string, which splits into a single
    // part and so counts as unknown.
    const QStringList parts = value.toString().split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    bool numerator_ok = false;
    bool denominator_ok = false;
    const qlonglong numerator = parts[0].toLongLong(&numerator_ok);
    const qlonglong denominator = parts[1].toLongLong(&denominator_ok);
    // Both halves must be positive: "0/0" stops here, before the division, while "24000/1001" goes
    // on to give about 23.976.
    if (!numerator_ok || !denominator_ok || numerator <= 0 || denominator <= 0)
        return std::nullopt;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

AudioStream audio_stream_of(const QJsonObject& stream, int ordinal)
{
    AudioStream audio;
    audio.index =
        integer_member(stream, QStringLiteral("index"), "a stream index is not a whole number").value_or(ordinal);
    audio.codec = text_member(stream, QStringLiteral("codec_name"), "a codec name is not text").value_or(QString());
    audio.profile = text_member(stream, QStringLiteral("profile"), "a profile is not text").value_or(QString());
    audio.channels = integer_member(stream, QStringLiteral("channels"), "a channel count is not a whole number");
    // Tags and disposition are read leniently, unlike the members above: a wrong type here leaves
    // the language empty or the default flag false rather than rejecting the whole file.
    const QJsonValue tags = stream.value(QStringLiteral("tags"));
    if (tags.isObject())
        audio.language = tags.toObject().value(QStringLiteral("language")).toString().trimmed();
    const QJsonValue disposition = stream.value(QStringLiteral("disposition"));
    if (disposition.isObject())
        audio.is_default = disposition.toObject().value(QStringLiteral("default")).toInt() == 1;
    return audio;
}

// Gives "mkv" for "Film.mkv", in the case as written, and an empty string when there is no suffix.
QString file_suffix_without_dot(const QString& path)
{
    return file_suffix(path).mid(1);
}

}  // namespace

QString ffprobe_input_argument(const QString& path)
{
    // A relative name could read as an option ("-i.mp4") or as a protocol
    // ("concat:a|b", "http:x"); "./" names the same file and neither.
    if (path.startsWith(u'/'))
        return path;
    return QStringLiteral("./") + path;
}

namespace {

std::optional<Seconds> seconds_of(const QJsonValue& value)
{
    const std::optional<double> seconds = duration_of(value);
    return seconds ? std::optional<Seconds>(*seconds) : std::nullopt;
}

}  // namespace

// Throws std::invalid_argument when `json` is not one valid JSON value, and std::runtime_error
// when it is one but its parts have unexpected types.
MediaInfo media_info_from_ffprobe_json(const QString& path, const QByteArray& json)
{
    const QJsonValue root = parse_json_value(json);
    if (!root.isObject())
        wrong_shape("the document is not a JSON object");
    const QJsonObject document = root.toObject();

    QJsonArray streams;
    // Only an absent "streams" counts as no streams; one that is present but null is not an array
    // and throws.
    if (document.contains(QStringLiteral("streams"))) {
        const QJsonValue value = document.value(QStringLiteral("streams"));
        if (!value.isArray())
            wrong_shape("\"streams\" is not an array");
        streams = value.toArray();
    }
    // These stay empty objects when the file has no such stream; every lookup in them then finds
    // nothing, and the fields below come out unknown without a special case.
    QJsonObject video;
    QJsonObject audio;
    bool have_video = false;
    bool have_audio = false;
    std::vector<AudioStream> audio_streams;
    for (const QJsonValue& entry : streams) {
        if (!entry.isObject())
            wrong_shape("a stream entry is not an object");
        const QJsonObject stream = entry.toObject();
        const QJsonValue type = stream.value(QStringLiteral("codec_type"));
        // The first video stream describes the picture. A later one fails this test and the audio
        // test too, and is passed over.
        if (!have_video && type == QJsonValue(QStringLiteral("video"))) {
            video = stream;
            have_video = true;
        } else if (type == QJsonValue(QStringLiteral("audio"))) {
            // The first audio stream supplies `audio_codec`, whether or not it is marked as
            // default, while the list takes every audio stream in file order.
            if (!have_audio)
                audio = stream;
            have_audio = true;
            audio_streams.push_back(audio_stream_of(stream, static_cast<int>(audio_streams.size())));
        }
    }

    // As with "streams", an absent "format" is allowed: duration and start time are then unknown
    // and the container comes from the suffix.
    QJsonObject format;
    if (document.contains(QStringLiteral("format"))) {
        const QJsonValue value = document.value(QStringLiteral("format"));
        if (!value.isObject())
            wrong_shape("\"format\" is not an object");
        format = value.toObject();
    }

    MediaInfo info;
    info.path = path;
    info.duration = seconds_of(format.value(QStringLiteral("duration")));
    // ffprobe may give several names in one string, such as "mov,mp4,m4a"; the string is kept
    // whole, and direct_play_supported splits it.
    info.container = text_member(format, QStringLiteral("format_name"), "\"format_name\" is not text")
                         .value_or(file_suffix_without_dot(path));
    info.video_codec = text_member(video, QStringLiteral("codec_name"), "a codec name is not text");
    info.audio_codec = text_member(audio, QStringLiteral("codec_name"), "a codec name is not text");
    info.width = integer_member(video, QStringLiteral("width"), "a width is not a whole number");
    info.height = integer_member(video, QStringLiteral("height"), "a height is not a whole number");
    info.video_profile = text_member(video, QStringLiteral("profile"), "a profile is not text").value_or(QString());
    info.video_level = integer_member(video, QStringLiteral("level"), "a level is not a whole number");
    info.pixel_format = text_member(video, QStringLiteral("pix_fmt"), "a pixel format is not text").value_or(QString());
    info.frame_rate = frame_rate_of(video.value(QStringLiteral("avg_frame_rate")));
    info.audio_streams = std::move(audio_streams);
    info.start_time = seconds_of(format.value(QStringLiteral("start_time")));
    return info;
}

// Fills in only the container and, for MP4 and WebM suffixes, the usual codecs. Duration, size,
// start time and the list of audio streams stay empty, so users of the result must cope with a
// movie whose length is unknown.
MediaInfo fallback_probe(const QString& path)
{
    const QString suffix = file_suffix(path).toLower();
    MediaInfo info;
    info.path = path;
    if (suffix == QStringLiteral(".mov") || suffix == QStringLiteral(".m4v") || suffix == QStringLiteral(".mp4")) {
        info.container = QStringLiteral("mp4");
        info.video_codec = QStringLiteral("h264");
        info.audio_codec = QStringLiteral("aac");
    } else if (suffix == QStringLiteral(".webm")) {
        info.container = QStringLiteral("webm");
        info.video_codec = QStringLiteral("vp9");
        info.audio_codec = QStringLiteral("opus");
    } else {
        // With no codecs and neither an MP4 nor a WebM suffix, direct_play_supported answers false
        // for such a file.
        info.container = suffix.mid(1);
    }
    return info;
}

MediaInfo probe_media(const QString& path, std::chrono::milliseconds limit)
{
    const std::optional<QString> ffprobe = locate_binary(QStringLiteral("ffprobe"));
    if (!ffprobe)
        return fallback_probe(path);

    // The entries asked for are the ones media_info_from_ffprobe_json reads. A member read there
    // but not listed here would be missing from each answer and pass silently as unknown, so the
    // two must change together.
    const std::vector<std::string> argv{
        QFile::encodeName(*ffprobe).toStdString(),
        "-v",
        "error",
        "-show_entries",
        "format=format_name,duration,start_time:stream=index,codec_type,codec_name,profile,level,pix_fmt,"
        "width,height,avg_frame_rate,channels:stream_tags=language:stream_disposition=default",
        "-of",
        "json",
        QFile::encodeName(ffprobe_input_argument(path)).toStdString(),
    };
    ProcessResult result;
    try {
        result = run_process(argv, limit);
    } catch (const std::system_error&) {
        return fallback_probe(path);
    } catch (const ProcessTimeout&) {
        return fallback_probe(path);
    }
    // Output printed before a failure is not used, even if it would parse.
    if (result.exit_status != 0)
        return fallback_probe(path);

    try {
        // The file keeps the path given by the caller in its MediaInfo, not the "./" form handed
        // to ffprobe.
        return media_info_from_ffprobe_json(path, QByteArray::fromStdString(result.standard_output));
    } catch (const std::invalid_argument&) {
        return fallback_probe(path);
    }
}

}  // namespace reelhome
