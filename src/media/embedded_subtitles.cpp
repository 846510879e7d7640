/*
 * Lists the subtitle streams inside a movie through ffprobe, chooses and names one, and has ffmpeg
 * turn streams into WebVTT. The index stored with each listed stream is the number the reading
 * functions expect. Listing is lenient, answering a failed ffprobe with empty lists, while reading
 * throws. A single stream comes back through ffmpeg's standard output; several at once go through
 * scratch files, which are read into memory and then removed.
 */
#include "media/embedded_subtitles.h"

#include "base/child_process.h"
#include "base/operation_cancelled.h"
#include "media/language_tag.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "media/subtitles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace reelhome {

namespace {

// ffmpeg turns these into WebVTT; every other subtitle codec it knows is
// made of pictures, or too rare to have been tried.
bool is_text_codec(const QString& codec)
{
    // Names are compared exactly, case included, with ffprobe's codec_name. A codec in neither
    // this list nor the picture list is left out of both results.
    static const char* const text_codecs[] = {"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"};
    for (const char* name : text_codecs) {
        if (codec == QLatin1String(name))
            return true;
    }
    return false;
}

// Streams of pictures, which no text conversion can carry to the TV.
bool is_picture_codec(const QString& codec)
{
    static const char* const picture_codecs[] = {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", "xsub"};
    for (const char* name : picture_codecs) {
        if (codec == QLatin1String(name))
            return true;
    }
    return false;
}

// One text serves a missing ffmpeg, a failed start, a timeout and a non-zero exit. Cancellation is
// kept apart as OperationCancelled, so that callers can tell it from a failure.
const char extraction_failed[] =
    "Could not read the subtitles inside the movie. Choose a subtitle file, or press Clear to "
    "cast without subtitles.";

}  // namespace

SubtitleStreams subtitle_streams_from_ffprobe_json(const QByteArray& json)
{
    SubtitleStreams found;
    // Malformed JSON gives a null document, whose object and "streams" array are empty, so bad
    // input ends as no streams found and needs no check of its own.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonArray streams = document.object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QStringLiteral("subtitle"))
            continue;
        const QString codec = stream.value(QStringLiteral("codec_name")).toString();
        const QJsonValue index = stream.value(QStringLiteral("index"));
        const bool text = is_text_codec(codec);
        // The index must really be a number: toInt() on a missing value would give 0, and ffmpeg
        // would later be pointed at the file's first stream, whatever that holds.
        if (!(text || is_picture_codec(codec)) || !index.isDouble())
            continue;
        const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
        const QJsonObject disposition = stream.value(QStringLiteral("disposition")).toObject();
        SubtitleStream entry;
        entry.index = index.toInt();
        entry.codec = codec;
        entry.language = tags.value(QStringLiteral("language")).toString().trimmed();
        entry.title = tags.value(QStringLiteral("title")).toString().trimmed();
        // ffprobe writes dispositions as 0 or 1; a missing one reads as 0, so the stream is not
        // default.
        entry.is_default = disposition.value(QStringLiteral("default")).toInt() == 1;
        (text ? found.text : found.pictures).push_back(entry);
    }
    return found;
}

std::vector<SubtitleStream> text_subtitle_streams_from_ffprobe_json(const QByteArray& json)
{
    return subtitle_streams_from_ffprobe_json(json).text;
}

std::vector<SubtitleStream> find_text_subtitle_streams(const QString& movie, std::chrono::milliseconds limit)
{
    return find_subtitle_streams(movie, limit).text;
}

SubtitleStreams find_subtitle_streams(const QString& movie, std::chrono::milliseconds limit)
{
    const std::optional<QString> ffprobe = locate_binary(QStringLiteral("ffprobe"));
    if (!ffprobe)
        return {};
    const std::vector<std::string> argv{
        QFile::encodeName(*ffprobe).toStdString(),
        "-v",
        "error",
        "-show_entries",
        "stream=index,codec_type,codec_name:stream_tags=language,title:stream_disposition=default",
        "-of",
        "json",
        QFile::encodeName(ffprobe_input_argument(movie)).toStdString(),
    };
    try {
        const ProcessResult result = run_process(argv, limit);
        // Whatever ffprobe printed before failing is dropped, so a partial list is never returned.
        // Callers cannot tell a failed look from a movie without subtitles, since both give empty
        // lists.
        if (result.exit_status != 0)
            return {};
        return subtitle_streams_from_ffprobe_json(QByteArray::fromStdString(result.standard_output));
    } catch (const std::system_error&) {
        return {};
    } catch (const ProcessTimeout&) {
        return {};
    }
}

std::optional<SubtitleStream> choose_subtitle_stream(const std::vector<SubtitleStream>& streams, const QLocale& locale)
{
    if (streams.empty())
        return std::nullopt;
    for (const SubtitleStream& stream : streams) {
        if (stream.is_default)
            return stream;
    }
    for (const SubtitleStream& stream : streams) {
        if (language_tag_matches(stream.language, locale.language()))
            return stream;
    }
    return streams.front();
}

QString subtitle_stream_name(const SubtitleStream& stream)
{
    if (!stream.language.isEmpty()) {
        // codeToLanguage answers AnyLanguage for a code it does not know, and then the title is
        // tried. A tag such as "ENG" is lowered to "eng" and named "English".
        const QLocale::Language language = QLocale::codeToLanguage(stream.language.toLower());
        if (language != QLocale::AnyLanguage && language != QLocale::C)
            return QLocale::languageToString(language);
    }
    if (!stream.title.isEmpty())
        return stream.title;
    return QStringLiteral("Subtitles");
}

QByteArray read_subtitle_stream(const QString& movie, int stream_index, const StopToken& stop,
                                std::chrono::milliseconds limit)
{
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw std::runtime_error(extraction_failed);
    // -nostdin keeps ffmpeg from waiting for keys, and "pipe:1" sends the WebVTT to standard
    // output, where run_process collects it. The "0:" in -map means the first input, so index 3
    // becomes "0:3", counted among all the file's streams and not just its subtitles.
    const std::vector<std::string> argv{
        QFile::encodeName(*ffmpeg).toStdString(),
        "-nostdin",
        "-v",
        "error",
        "-i",
        QFile::encodeName(ffprobe_input_argument(movie)).toStdString(),
        "-map",
        "0:" + std::to_string(stream_index),
        "-c:s",
        "webvtt",
        "-f",
        "webvtt",
        "pipe:1",
    };
    ProcessResult result;
    // OperationCancelled is not caught here, so it reaches the caller unchanged.
    try {
        result = run_process(argv, limit, stop);
    } catch (const std::system_error&) {
        throw std::runtime_error(extraction_failed);
    } catch (const ProcessTimeout&) {
        throw std::runtime_error(extraction_failed);
    }
    if (result.exit_status != 0)
        throw std::runtime_error(extraction_failed);
    return QByteArray::fromStdString(result.standard_output);
}

std::vector<QByteArray> read_subtitle_streams(const QString& movie, const std::vector<int>& stream_indexes,
                                              const QString& scratch_folder, const StopToken& stop,
                                              std::chrono::milliseconds limit)
{
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw std::runtime_error(extraction_failed);
    // -y lets ffmpeg replace a file already at an output path; with -nostdin it could not ask and
    // would give up.
    std::vector<std::string> argv{QFile::encodeName(*ffmpeg).toStdString(),
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-i",
                                  QFile::encodeName(ffprobe_input_argument(movie)).toStdString()};
    // The count is shared by all calls in the process and raised atomically, so reads running at
    // once in the same folder get different names. The third call, for streams 2 and 5, writes
    // reading-3-2.vtt and reading-3-5.vtt.
    static std::atomic<int> reads{0};
    const int read = ++reads;
    std::vector<QString> outputs;
    for (const int index : stream_indexes) {
        outputs.push_back(QDir(scratch_folder).filePath(QStringLiteral("reading-%1-%2.vtt").arg(read).arg(index)));
        // ffmpeg applies output options only to the next output file named, so the mapping, codec
        // and format are repeated before each path.
        argv.insert(argv.end(), {"-map", "0:" + std::to_string(index), "-c:s", "webvtt", "-f", "webvtt",
                                 QFile::encodeName(outputs.back()).toStdString()});
    }
    const auto remove_outputs = [&outputs] {
        for (const QString& output : outputs)
            QFile::remove(output);
    };
    ProcessResult result;
    try {
        result = run_process(argv, limit, stop);
    } catch (const OperationCancelled&) {
        remove_outputs();
        throw;
    } catch (const std::system_error&) {
        remove_outputs();
        throw std::runtime_error(extraction_failed);
    } catch (const ProcessTimeout&) {
        remove_outputs();
        throw std::runtime_error(extraction_failed);
    }
    std::vector<QByteArray> texts;
    for (const QString& output : outputs) {
        QFile file(output);
        // A file that cannot be opened adds an empty entry instead of being skipped, which keeps
        // each text at the same position as its index in `stream_indexes`.
        texts.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    // Removal comes after the files are read but before the exit status is checked, so a failed
    // run also leaves its scratch files cleared.
    remove_outputs();
    if (result.exit_status != 0)
        throw std::runtime_error(extraction_failed);
    return texts;
}

void extract_subtitle_stream(const QString& movie, int stream_index, const QString& destination, Seconds offset,
                             const StopToken& stop, std::chrono::milliseconds limit)
{
    // The whole stream is read before the writing function is entered, so a failed or cancelled
    // read leaves `destination` untouched.
    write_subtitle_bytes_as_vtt(read_subtitle_stream(movie, stream_index, stop, limit), QStringLiteral("movie.vtt"),
                                destination, offset);
}

}  // namespace reelhome
