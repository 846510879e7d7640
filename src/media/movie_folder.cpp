#include "media/movie_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

namespace reelhome {
namespace {

bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// -1, 0 or 1 as the runs of digits `a` and `b` compare by value, however
// long they are.
int compare_numbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == u'0')
        a = a.sliced(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.sliced(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The natural order without its tie-break: names it calls equal differ
// only in case or in leading zeros.
int natural_compare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_ascii_digit(a[i]) && is_ascii_digit(b[j])) {
            const qsizetype a_start = i;
            const qsizetype b_start = j;
            while (i < a.size() && is_ascii_digit(a[i]))
                ++i;
            while (j < b.size() && is_ascii_digit(b[j]))
                ++j;
            if (const int order = compare_numbers(QStringView(a).sliced(a_start, i - a_start),
                                                  QStringView(b).sliced(b_start, j - b_start)))
                return order;
            continue;
        }
        // A digit against anything else compares as the character it is,
        // which keeps every number on the same side of that character.
        const char16_t x = a[i].toCaseFolded().unicode();
        const char16_t y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// The name without its movie suffix, so "S01E02.mkv" cannot end in a
// stray letter that looks like a word.
QString stem_of(const QString& file_name)
{
    const QString name = QFileInfo(file_name).fileName();
    return is_movie_file_name(name) ? name.left(name.lastIndexOf(u'.')) : name;
}

QString show_of(QStringView before_mark)
{
    static const QRegularExpression separators(QStringLiteral("[\\s._-]+"));
    return before_mark.toString().replace(separators, QStringLiteral(" ")).toCaseFolded().trimmed();
}

struct MarkForm {
    QRegularExpression pattern;
    bool has_season;
};

// Most specific first: "S01E02" must not be read as its "E02" alone. Each
// number is bounded by non-digits and limited in length, so a resolution
// (1080p, 1920x1080), a year or a codec (x264) is no mark.
const std::array<MarkForm, 4>& mark_forms()
{
    constexpr auto options = QRegularExpression::CaseInsensitiveOption;
    static const std::array<MarkForm, 4> forms{{
        {QRegularExpression(QStringLiteral("(?<![a-z0-9])s([0-9]{1,2})[ ._-]?e([0-9]{1,3})(?![0-9])"), options), true},
        {QRegularExpression(
             QStringLiteral("(?<![a-z0-9])season[ ._-]?([0-9]{1,2})[ ._-]*episode[ ._-]?([0-9]{1,3})(?![0-9])"),
             options),
         true},
        {QRegularExpression(QStringLiteral("(?<![a-z0-9])([0-9]{1,2})x([0-9]{1,2})(?![0-9])"), options), true},
        {QRegularExpression(QStringLiteral("(?<![a-z0-9])(?:episode|ep|e)[ ._-]?([0-9]{1,3})(?![0-9])"), options),
         false},
    }};
    return forms;
}

}  // namespace

const QStringList& movie_suffixes()
{
    static const QStringList suffixes{QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                      QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("webm"),
                                      QStringLiteral("ts"),  QStringLiteral("mts"), QStringLiteral("m2ts")};
    return suffixes;
}

bool is_movie_file_name(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView suffix = QStringView(name).sliced(dot + 1);
    return std::any_of(movie_suffixes().begin(), movie_suffixes().end(),
                       [&](const QString& known) { return suffix.compare(known, Qt::CaseInsensitive) == 0; });
}

bool natural_less(const QString& a, const QString& b)
{
    if (const int order = natural_compare(a, b))
        return order < 0;
    return a < b;
}

std::optional<EpisodeMark> episode_mark(const QString& file_name)
{
    const QString stem = stem_of(file_name);
    for (const MarkForm& form : mark_forms()) {
        const QRegularExpressionMatch match = form.pattern.match(stem);
        if (!match.hasMatch())
            continue;
        EpisodeMark mark;
        mark.show = show_of(QStringView(stem).first(match.capturedStart()));
        if (form.has_season) {
            mark.season = match.captured(1).toInt();
            mark.episode = match.captured(2).toInt();
        } else {
            mark.episode = match.captured(1).toInt();
        }
        return mark;
    }
    return std::nullopt;
}

QStringList later_episodes(const QString& movie)
{
    const std::optional<EpisodeMark> mark = episode_mark(movie);
    if (!mark)
        return {};
    struct Later {
        int season;
        int episode;
        QString path;
    };
    std::vector<Later> later;
    for (const QString& other : movies_in_folder(QFileInfo(movie).absolutePath())) {
        const std::optional<EpisodeMark> other_mark = episode_mark(other);
        if (other_mark && other_mark->show == mark->show &&
            std::tie(other_mark->season, other_mark->episode) > std::tie(mark->season, mark->episode))
            later.push_back({other_mark->season, other_mark->episode, other});
    }
    // The names' order, but for names written differently ("Show.S01E03",
    // "show s01e10"), whose order as text would play E10 first.
    std::stable_sort(later.begin(), later.end(), [](const Later& a, const Later& b) {
        return std::tie(a.season, a.episode) < std::tie(b.season, b.episode);
    });
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(later.size()));
    for (const Later& episode : later)
        paths << episode.path;
    return paths;
}

QStringList movies_in_folder(const QString& folder)
{
    // Hidden files stay out: macOS leaves "._Name.mkv" beside each movie on
    // a shared disk, and those are no movies.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort);
    QFileInfoList movies;
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() && entry.isReadable() && is_movie_file_name(entry.fileName()))
            movies << entry;
    }
    std::sort(movies.begin(), movies.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return natural_less(a.fileName(), b.fileName()); });
    QStringList paths;
    paths.reserve(movies.size());
    for (const QFileInfo& movie : movies)
        paths << movie.absoluteFilePath();
    return paths;
}

}  // namespace reelhome
