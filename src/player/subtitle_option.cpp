#include "player/subtitle_option.h"

#include "media/subtitles.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace reelhome {

namespace {

QString bcp47(const QString& tag)
{
    // What every track was called before tracks had languages of their own.
    if (tag.isEmpty())
        return QStringLiteral("en-US");
    // Two- and three-letter codes of either ISO 639 list; a region stays.
    const QString language = tag.section(u'-', 0, 0).toLower();
    const QLocale::Language known = QLocale::codeToLanguage(language, QLocale::AnyLanguageCode);
    if (known == QLocale::AnyLanguage || known == QLocale::C)
        return tag == QLatin1String("und") ? QStringLiteral("en-US") : tag;
    const QString code = QLocale::languageToCode(known, QLocale::ISO639Part1);
    const QString region = tag.section(u'-', 1);
    const QString base = code.isEmpty() ? language : code;
    return region.isEmpty() ? base : base + u'-' + region;
}

}  // namespace

SubtitleOption SubtitleOption::of_file(const QString& file)
{
    return SubtitleOption{file, std::nullopt};
}

SubtitleOption SubtitleOption::of_stream(const SubtitleStream& stream)
{
    return SubtitleOption{std::nullopt, stream};
}

QString SubtitleOption::name() const
{
    if (file)
        return QFileInfo(*file).fileName();
    if (!stream)
        return QString();
    QString name = subtitle_stream_name(*stream);
    // Two streams in one language differ by their titles ("Forced", "SDH").
    if (!stream->title.isEmpty() && name != stream->title)
        name += QStringLiteral(" (%1)").arg(stream->title);
    return name + QStringLiteral(" \u2014 from the movie");
}

QString SubtitleOption::language(const QString& movie) const
{
    if (file)
        return bcp47(sidecar_language(QFileInfo(movie).fileName(), QFileInfo(*file).fileName()));
    return bcp47(stream ? stream->language : QString());
}

std::optional<int> default_subtitle(const std::vector<SubtitleOption>& subtitles, const QLocale& locale)
{
    std::vector<SubtitleStream> streams;
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        if (subtitles[i].file)
            return static_cast<int>(i);
        if (subtitles[i].stream)
            streams.push_back(*subtitles[i].stream);
    }
    const std::optional<SubtitleStream> chosen = choose_subtitle_stream(streams, locale);
    for (std::size_t i = 0; chosen && i < subtitles.size(); ++i) {
        if (subtitles[i].stream == chosen)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

TrackChoice merge_found_tracks(const TrackChoice& known, bool chosen, const FoundTracks& found)
{
    const SubtitleOption* shown =
        known.shown && *known.shown >= 0 && *known.shown < static_cast<int>(known.subtitles.size())
            ? &known.subtitles[static_cast<std::size_t>(*known.shown)]
            : nullptr;
    TrackChoice merged{found.subtitles, found.shown};
    for (const SubtitleOption& option : known.subtitles)
        if (std::find(merged.subtitles.begin(), merged.subtitles.end(), option) == merged.subtitles.end())
            merged.subtitles.push_back(option);
    if (shown && (chosen || shown->file)) {
        merged.shown = static_cast<int>(std::find(merged.subtitles.begin(), merged.subtitles.end(), *shown) -
                                        merged.subtitles.begin());
    } else if (chosen) {
        merged.shown.reset();
    }
    return merged;
}

FoundTracks find_tracks(const QString& movie, const QLocale& locale)
{
    FoundTracks found;
    for (const QString& file : find_sidecar_subtitles(movie))
        found.subtitles.push_back(SubtitleOption::of_file(file));
    const SubtitleStreams streams = find_subtitle_streams(movie);
    for (const SubtitleStream& stream : streams.text)
        found.subtitles.push_back(SubtitleOption::of_stream(stream));
    found.pictures = streams.pictures;
    found.shown = default_subtitle(found.subtitles, locale);
    return found;
}

}  // namespace reelhome
