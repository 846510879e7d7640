#include "media/media_info.h"

#include "media/cast_decoders.h"
#include "media/mime_type.h"

#include <QSet>

namespace reelhome {

namespace {

QString lowered_or_empty(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}

}  // namespace

QString file_suffix(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot);
}

bool MediaInfo::direct_play_supported(const DecoderProfile& tv) const
{
    static const QSet<QString> mp4_containers{"mov", "mp4", "3gp", "mj2", "m4a", "3g2"};
    static const QSet<QString> mp4_audio{"", "aac", "mp3", "eac3", "ac3"};
    static const QSet<QString> webm_video{"vp8", "vp9"};
    static const QSet<QString> webm_audio{"", "vorbis", "opus"};

    // ffprobe names a container by a comma-separated list of format names.
    const QStringList names = container.toLower().split(u',');
    const QString video = lowered_or_empty(video_codec);
    const QString audio = lowered_or_empty(audio_codec);
    const QString suffix = file_suffix(path).toLower();

    bool mp4_container = false;
    for (const QString& name : names)
        mp4_container = mp4_container || mp4_containers.contains(name);
    const bool mp4_suffix = suffix == QStringLiteral(".m4v") || suffix == QStringLiteral(".mp4");
    // A 10-bit or 4:2:2 H.264 is H.264 by name only: no Cast device decodes
    // it; 4K H.264 or HEVC only some do.
    const bool mp4_passes =
        mp4_container && mp4_suffix && picture_fit(*this, tv) != PictureFit::none && mp4_audio.contains(audio);
    const bool webm_passes =
        names.contains(QStringLiteral("webm")) && webm_video.contains(video) && webm_audio.contains(audio);
    return mp4_passes || webm_passes;
}

QString MediaInfo::content_type() const
{
    const QString suffix = file_suffix(path).toLower();
    if (suffix == QStringLiteral(".mov") || suffix == QStringLiteral(".m4v") || suffix == QStringLiteral(".mp4"))
        return QStringLiteral("video/mp4");
    if (suffix == QStringLiteral(".webm"))
        return QStringLiteral("video/webm");
    // By extension only: a whole-name pattern (such as "README*" or "core")
    // says nothing about a movie.
    if (suffix.isEmpty())
        return QStringLiteral("application/octet-stream");
    return mime_type_for_name(QStringLiteral("movie") + suffix).value_or(QStringLiteral("application/octet-stream"));
}

}  // namespace reelhome
