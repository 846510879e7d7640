/*
 * Converts subtitle files to WebVTT and finds the ones lying beside a movie. In a conversion the
 * bytes are decoded and their line ends unified, then either the WebVTT header is ensured or SRT
 * timing lines are rewritten, then the cues are moved if there is an offset, and last the result
 * is written as UTF-8. The order matters, as moving cues splits the text at blank lines made of
 * bare line feeds. The search beside a movie compares file names with the movie's name without its
 * suffix.
 */
#include "media/subtitles.h"

#include "base/unique_fd.h"
#include "media/decimal_text.h"
#include "media/media_info.h"
#include "media/subtitle_encoding.h"
#include "media/timing_line.h"
#include "media/unicode_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace reelhome {

namespace {

const QString vtt_header = QStringLiteral("WEBVTT");

[[noreturn]] void throw_file_error(int error, const QString& action, const QString& path)
{
    throw std::system_error(error, std::generic_category(), QStringLiteral("%1 '%2'").arg(action, path).toStdString());
}

// Reads until read() returns 0, as one call may give less than the buffer holds. Calls broken off
// by a signal (EINTR) are repeated; other errors throw std::system_error.
QByteArray read_whole_file(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    UniqueFd file;
    do {
        file = UniqueFd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    } while (!file && errno == EINTR);
    if (!file)
        throw_file_error(errno, QStringLiteral("Could not read"), path);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw_file_error(errno, QStringLiteral("Could not read"), path);
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// Missing parent folders are created first; a bare file name has an empty parent and skips that
// step.
void write_whole_file(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(native.toStdString()).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
        if (error) {
            throw std::system_error(error, QStringLiteral("Could not create the folder '%1'")
                                               .arg(QFile::decodeName(QByteArray::fromStdString(parent.string())))
                                               .toStdString());
        }
    }
    UniqueFd file;
    do {
        file = UniqueFd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    } while (!file && errno == EINTR);
    if (!file)
        throw_file_error(errno, QStringLiteral("Could not write"), path);
    qsizetype written = 0;
    while (written < bytes.size()) {
        ssize_t put =
            ::write(file.get(), bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw_file_error(errno, QStringLiteral("Could not write"), path);
        written += put;
    }
    // Closing is where a full disk or a network file system reports a
    // failed write, so its result counts.
    if (::close(file.release()) != 0 && errno != EINTR) {
        throw_file_error(errno, QStringLiteral("Could not write"), path);
    }
}

// Rewrites only the timing lines: 00:00:01,500 --> 00:00:04,000 becomes 00:00:01.500 -->
// 00:00:04.000. Cue numbers stay, since WebVTT allows a line before the timing as the cue's
// identifier.
QString srt_to_vtt(const QString& text)
{
    QStringList lines = split_lines(text);
    for (QString& line : lines) {
        std::optional<SrtTiming> timing = match_srt_timing(strip_whitespace(line));
        if (!timing)
            continue;
        line = timing->start + u'.' + timing->start_ms + QStringLiteral(" --> ") + timing->end + u'.' + timing->end_ms +
               timing->settings;
    }
    return strip_trailing_whitespace(vtt_header + QStringLiteral("\n\n") + lines.join(u'\n')) + u'\n';
}

// WebVTT must begin with its header, so leading whitespace goes first, and the header is added
// where it is missing, as in a file that is WebVTT by its suffix alone.
QString normalize_vtt(const QString& text)
{
    QString body = strip_leading_whitespace(text);
    if (!body.startsWith(vtt_header))
        body.prepend(vtt_header + QStringLiteral("\n\n"));
    return body;
}

// Reads a run of digits of any script as a non-negative integer; the matched
// timing forms allow at most two digits here.
long long digits_value(const QString& digits)
{
    const std::u32string points = digits.toStdU32String();
    if (points.empty())
        throw std::invalid_argument("not a timestamp");
    long long value = 0;
    for (char32_t c : points) {
        const int digit = unicode_digit_value(c);
        // The bound is tested before multiplying: ten times a value of at most 2^40, plus nine, is
        // far below the 64-bit limit, so it cannot overflow.
        if (digit < 0 || value > (1LL << 40))
            throw std::invalid_argument("not a timestamp");
        value = value * 10 + digit;
    }
    return value;
}

// "SS.mmm" (digits of any script) as a double, read the way decimal text is
// read: correctly rounded.
double seconds_value(const QString& text)
{
    std::string ascii;
    for (char32_t c : text.toStdU32String()) {
        if (c == U'.') {
            ascii += '.';
            continue;
        }
        const int digit = unicode_digit_value(c);
        if (digit < 0)
            throw std::invalid_argument("not a timestamp");
        ascii += static_cast<char>('0' + digit);
    }
    const std::optional<double> value = parse_decimal(ascii, DecimalForm::fixed);
    if (!value)
        throw std::invalid_argument("not a timestamp");
    return *value;
}

}  // namespace

// Hours may be left out: 01:02.500 is 62.5 s and 01:00:02.500 is 3602.5 s. Minutes and seconds are
// not held to 59 here, and any other number of parts throws.
Seconds timestamp_seconds(const QString& value)
{
    const QStringList parts = value.split(u':');
    if (parts.size() == 2)
        return Seconds(digits_value(parts[0]) * 60.0 + seconds_value(parts[1]));
    if (parts.size() == 3)
        return Seconds(digits_value(parts[0]) * 3600.0 + digits_value(parts[1]) * 60.0 + seconds_value(parts[2]));
    throw std::invalid_argument("not a timestamp: " + value.toStdString());
}

QString vtt_timestamp(Seconds time)
{
    // nearbyint under the default rounding mode sends halves to the even
    // neighbour: 0.0625 s gives 62 ms, 0.1875 s gives 188 ms.
    const double rounded = std::nearbyint(time.count() * 1000.0);
    // Tested before the cast, since converting a double that std::int64_t cannot hold is undefined
    // behaviour.
    if (std::isnan(rounded) || rounded >= 9.0e18)
        throw std::invalid_argument("not a representable time: " + std::to_string(time.count()));
    // Times below zero become 0. A total of 3,723,004 ms splits into 1 h, 2 min, 3 s and 4 ms,
    // printed as 01:02:03.004; hours above 99 take more digits.
    const std::int64_t total = rounded < 0 ? 0 : static_cast<std::int64_t>(rounded);
    const std::int64_t hours = total / 3'600'000;
    const std::int64_t minutes = total % 3'600'000 / 60'000;
    const std::int64_t secs = total % 60'000 / 1000;
    const std::int64_t millis = total % 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

QString shift_webvtt(const QString& text, Seconds offset)
{
    const QStringList blocks = strip_whitespace(text).split(QStringLiteral("\n\n"));
    QStringList kept;
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const QString& block = blocks[index];
        if (index == 0 && block.startsWith(vtt_header)) {
            kept.append(block);
            continue;
        }
        QStringList lines = split_lines(block);
        bool shifted = false;
        bool dropped = false;
        for (QString& line : lines) {
            std::optional<VttTiming> timing = match_vtt_timing(strip_whitespace(line));
            // Lines before the timing, such as an identifier, are passed over; a block without
            // timing, such as a note or a style, is kept unchanged.
            if (!timing)
                continue;
            const Seconds start = timestamp_seconds(timing->start) - offset;
            const Seconds end = timestamp_seconds(timing->end) - offset;
            if (end <= Seconds(0)) {
                dropped = true;
            } else {
                line = vtt_timestamp(std::max(start, Seconds(0))) + QStringLiteral(" --> ") + vtt_timestamp(end) +
                       timing->settings;
                shifted = true;
            }
            break;  // only the block's first timing line moves
        }
        if (dropped)
            continue;
        kept.append(shifted ? lines.join(u'\n') : block);
    }
    return strip_trailing_whitespace(kept.join(QStringLiteral("\n\n"))) + u'\n';
}

// WebVTT is recognised by suffix or by content, so a file named .srt that starts with the header
// is not treated as SRT. With an offset of zero the cues are not moved or reformatted.
QString subtitle_bytes_to_vtt(const QByteArray& bytes, const QString& source_name, Seconds offset)
{
    const QString text = normalize_line_ends(decode_subtitle_text(bytes));
    const bool is_webvtt = file_suffix(source_name).toLower() == QStringLiteral(".vtt") ||
                           strip_leading_whitespace(text).startsWith(vtt_header);
    QString result = is_webvtt ? normalize_vtt(text) : srt_to_vtt(text);
    if (offset != Seconds(0))
        result = shift_webvtt(result, offset);
    return result;
}

// The text is converted in full before the destination is opened, so an error in the conversion
// leaves an existing file as it was.
QString write_subtitle_bytes_as_vtt(const QByteArray& bytes, const QString& source_name, const QString& destination,
                                    Seconds offset)
{
    write_whole_file(destination, subtitle_bytes_to_vtt(bytes, source_name, offset).toUtf8());
    return destination;
}

QString subtitle_to_vtt(const QString& source, const QString& destination, Seconds offset)
{
    return write_subtitle_bytes_as_vtt(read_whole_file(source), source, destination, offset);
}

// Returns the first match only, in the order of the suffixes: for /m/film.mkv it tries
// /m/film.srt, then /m/film.vtt, then the upper-case forms.
std::optional<QString> find_sidecar_subtitle(const QString& movie)
{
    const qsizetype name_start = movie.lastIndexOf(u'/') + 1;
    if (name_start >= movie.size())
        return std::nullopt;  // no file name to go on
    const QString stem = movie.left(movie.size() - file_suffix(movie).size());
    for (const char* suffix : {".srt", ".vtt", ".SRT", ".VTT"}) {
        const QString candidate = stem + QLatin1String(suffix);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

namespace {

const char* const sidecar_suffixes[] = {".srt", ".vtt", ".SRT", ".VTT"};

QString name_stem(const QString& movie_name)
{
    return movie_name.left(movie_name.size() - file_suffix(movie_name).size());
}

bool has_subtitle_suffix(const QString& name)
{
    const QString suffix = file_suffix(name).toLower();
    return suffix == QLatin1String(".srt") || suffix == QLatin1String(".vtt");
}

// The part between the movie's name and the suffix, without its dots;
// empty when `name` is not tagged that way.
QString sidecar_tag(const QString& movie_name, const QString& name)
{
    const QString stem = name_stem(movie_name) + u'.';
    // For film.mkv and film.en.srt this is 11 - 5 - 4 = 2, giving the tag en. For film.srt it is 8
    // - 5 - 4 = -1, so an exact match has no tag.
    const qsizetype length = name.size() - stem.size() - file_suffix(name).size();
    if (!has_subtitle_suffix(name) || !name.startsWith(stem) || length <= 0)
        return QString();
    return name.mid(stem.size(), length);
}

}  // namespace

// Files named exactly like the movie come first, then the tagged ones, sorted without regard to
// case. Only the given names are looked at, not the disk.
QStringList sidecar_subtitle_names(const QString& movie_name, const QStringList& names)
{
    QStringList found;
    const QString stem = name_stem(movie_name);
    for (const char* suffix : sidecar_suffixes) {
        const QString exact = stem + QLatin1String(suffix);
        if (names.contains(exact))
            found.append(exact);
    }
    QStringList tagged;
    for (const QString& name : names) {
        if (!sidecar_tag(movie_name, name).isEmpty() && !found.contains(name))
            tagged.append(name);
    }
    tagged.sort(Qt::CaseInsensitive);
    return found + tagged;
}

// Takes the first dot-separated part of the tag that has the form of a language code:
// film.forced.en.srt has the tag forced.en, forced is too long, so en is returned. Only the form
// is tested, and pt-BR fits as well. With no match the result is empty.
QString sidecar_language(const QString& movie_name, const QString& subtitle_name)
{
    static const QRegularExpression language(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,4})?$"));
    for (const QString& part : sidecar_tag(movie_name, subtitle_name).split(u'.')) {
        if (language.match(part).hasMatch())
            return part;
    }
    return QString();
}

std::vector<QString> find_sidecar_subtitles(const QString& movie)
{
    const QFileInfo info(movie);
    if (info.fileName().isEmpty())
        return {};
    const QDir folder = info.dir();
    std::vector<QString> found;
    // Hidden files are listed too, since the subtitles of a movie whose name starts with a dot
    // also start with one.
    for (const QString& name : sidecar_subtitle_names(info.fileName(), folder.entryList(QDir::Files | QDir::Hidden)))
        found.push_back(folder.filePath(name));
    return found;
}

}  // namespace reelhome
