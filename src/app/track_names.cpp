/*
 * Builds list texts from a stream's language tag, codec and channel count. Small helpers turn one
 * field each into words, and the sound tracks take two passes, because a repeated language can be
 * recognised only once all the base names are known.
 */
#include "app/track_names.h"

#include <QLocale>

namespace reelhome {

namespace {

QString language_name(const QString& tag)
{
    if (tag.isEmpty())
        return QString();
    // Only the part before the first hyphen counts, in lower case: "pt-BR" is looked up as "pt".
    const QLocale::Language language = QLocale::codeToLanguage(tag.section(u'-', 0, 0).toLower());
    // A code Qt does not know yields an empty name, which makes the caller number the track
    // instead.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QString();
    return QLocale::languageToString(language);
}

QString codec_name(const QString& codec)
{
    static const char* const names[][2] = {{"aac", "AAC"},       {"ac3", "AC-3"},  {"eac3", "E-AC-3"},
                                           {"dts", "DTS"},       {"mp3", "MP3"},   {"opus", "Opus"},
                                           {"vorbis", "Vorbis"}, {"flac", "FLAC"}, {"truehd", "TrueHD"}};
    for (const auto& [code, name] : names) {
        if (codec == QLatin1String(code))
            return QLatin1String(name);
    }
    // A codec outside the table is shown in capitals: "alac" becomes "ALAC".
    return codec.toUpper();
}

QString channels_name(int channels)
{
    switch (channels) {
        case 1:
            return QStringLiteral("mono");
        case 2:
            return QStringLiteral("stereo");
        case 6:
            return QStringLiteral("5.1");
        case 8:
            return QStringLiteral("7.1");
        default:
            return QStringLiteral("%1 channels").arg(channels);
    }
}

}  // namespace

QStringList sound_track_names(const std::vector<AudioStream>& sounds)
{
    QStringList languages;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const QString language = language_name(sounds[i].language);
        languages << (language.isEmpty() ? QStringLiteral("Sound %1").arg(i + 1) : language);
    }
    QStringList names;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        QString name = languages[static_cast<qsizetype>(i)];
        // Counts in the base names, not the finished ones, so the first of two English tracks gets
        // its details too.
        if (languages.count(name) > 1) {
            QString details = codec_name(sounds[i].codec);
            // Without a channel count the codec stands alone.
            if (sounds[i].channels)
                details += u' ' + channels_name(*sounds[i].channels);
            name += QStringLiteral(" \u2014 ") + details;
        }
        names << name;
    }
    return names;
}

QString picture_subtitle_name(const SubtitleStream& stream)
{
    return subtitle_stream_name(stream) + QStringLiteral(" \u2014 pictures, cannot be sent to the TV");
}

}  // namespace reelhome
