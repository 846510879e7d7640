/*
 * Decides from ffprobe's stream facts whether a receiver could play a movie, and words the reason
 * when it could not. The JSON is first reduced to one video and one audio stream; judge_decoding
 * then tests the picture against the limits of the receiver's kind, and the sound against a fixed
 * list. The judges for HEVC and audio return a reason string in which empty means accepted. A fact
 * ffprobe did not report, other than the codec itself, is never grounds for refusal.
 */
#include "cast-receiver-sim/decoder_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <algorithm>

namespace reelhome::sim {

namespace {

// Absent as well for a value that is not a JSON number, so the judges can treat every missing
// number alike.
std::optional<int> positive_int(const QJsonValue& value)
{
    // ffprobe writes -99 for a level it could not read.
    if (!value.isDouble() || value.toInt() <= 0)
        return std::nullopt;
    return value.toInt();
}

void insert_if(QJsonObject& object, const char* key, const QString& text)
{
    if (!text.isEmpty())
        object.insert(QLatin1String(key), text);
}

void insert_if(QJsonObject& object, const char* key, const std::optional<int>& number)
{
    if (number)
        object.insert(QLatin1String(key), *number);
}

QString level_text(int level, int per_level)
{
    // `per_level` is the codec's step for one whole level, and a tenth of it is one sublevel.
    // H.264 41 with 10 gives 4 and 1 / 1, "4.1"; HEVC 153 with 30 gives 5 and 3 / 3, "5.1".
    return QStringLiteral("%1.%2").arg(level / per_level).arg(level % per_level / (per_level / 10));
}

// Compares long side with long side, so an upright picture is held to the same limit as a wide
// one: 1080x1920 fits into 1920x1080, while 1440x1080 does not fit into 1280x720. An unreported
// side counts as 0 and cannot exceed a limit.
bool larger(const VideoFacts& video, int long_side, int short_side)
{
    const int width = video.width.value_or(0);
    const int height = video.height.value_or(0);
    return std::max(width, height) > long_side || std::min(width, height) > short_side;
}

QString size_refusal(const VideoFacts& video, int long_side, int short_side)
{
    return QStringLiteral("picture %1x%2 larger than %3x%4")
        .arg(video.width.value_or(0))
        .arg(video.height.value_or(0))
        .arg(long_side)
        .arg(short_side);
}

// Returns the first reason against the stream, or an empty string when it passes. The caller has
// already made sure that this receiver has an HEVC decoder.
QString judge_hevc(const VideoFacts& video, const PictureDecoders& decoders)
{
    static const QSet<QString> profiles{QStringLiteral("Main"), QStringLiteral("Main 10")};
    static const QSet<QString> pixels{QStringLiteral("yuv420p"), QStringLiteral("yuvj420p"),
                                      QStringLiteral("yuv420p10le")};
    if (!video.profile.isEmpty() && !profiles.contains(video.profile))
        return QStringLiteral("HEVC profile %1").arg(video.profile);
    if (!video.pixel_format.isEmpty() && !pixels.contains(video.pixel_format))
        return QStringLiteral("HEVC in %1, not 4:2:0").arg(video.pixel_format);
    // Both numbers are in ffprobe's HEVC scale of 30 per level, so they compare directly; only the
    // message converts them.
    if (video.level && *video.level > decoders.hevc_level)
        return QStringLiteral("HEVC level %1 above %2")
            .arg(level_text(*video.level, 30), level_text(decoders.hevc_level, 30));
    if (larger(video, decoders.hevc_long_side, decoders.hevc_short_side))
        return size_refusal(video, decoders.hevc_long_side, decoders.hevc_short_side);
    return {};
}

DecodeVerdict judge_video(const VideoFacts& video, ReceiverKind kind)
{
    static const QSet<QString> h264_profiles{QStringLiteral("Constrained Baseline"), QStringLiteral("Main"),
                                             QStringLiteral("High")};
    static const QSet<QString> eight_bit_420{QStringLiteral("yuv420p"), QStringLiteral("yuvj420p")};
    const PictureDecoders decoders = picture_decoders(kind);
    // Turns a reason into a verdict: an empty one gives ok, which lets the string from judge_hevc
    // pass straight through.
    auto refused = [](const QString& reason) { return DecodeVerdict{reason.isEmpty(), reason}; };
    // Shared by the H.264 and WebM branches. HEVC has its own list, which also takes 10-bit
    // pictures.
    const bool pixels_ok = video.pixel_format.isEmpty() || eight_bit_420.contains(video.pixel_format);
    if (video.codec == QLatin1String("h264")) {
        if (!video.profile.isEmpty() && !h264_profiles.contains(video.profile))
            return refused(QStringLiteral("H.264 profile %1").arg(video.profile));
        if (!pixels_ok)
            return refused(QStringLiteral("H.264 in %1, not 8-bit 4:2:0").arg(video.pixel_format));
        if (video.level && *video.level > decoders.h264_level)
            return refused(QStringLiteral("H.264 level %1 above %2")
                               .arg(level_text(*video.level, 10), level_text(decoders.h264_level, 10)));
        if (larger(video, decoders.h264_long_side, decoders.h264_short_side))
            return refused(size_refusal(video, decoders.h264_long_side, decoders.h264_short_side));
        return {};
    }
    // Three outcomes: with a decoder the stream is judged by its limits; without one a named kind
    // gets an ok verdict with a black picture; the generic kind falls through to the last return
    // and is refused as "video codec hevc".
    if (video.codec == QLatin1String("hevc")) {
        if (decoders.hevc)
            return refused(judge_hevc(video, decoders));
        // A Chromecast without the decoder plays the sound over a black
        // picture and reports no error; a receiver that names no kind
        // keeps failing it, as the safe set always did.
        if (kind != ReceiverKind::generic)
            return DecodeVerdict{true, QStringLiteral("no HEVC decoder: black picture"), true};
    }
    // WebM as the app plays it directly; VP9 only in its 8-bit profile.
    if (video.codec == QLatin1String("vp8") || video.codec == QLatin1String("vp9"))
        return refused(pixels_ok ? QString()
                                 : QStringLiteral("%1 in %2, not 8-bit 4:2:0").arg(video.codec, video.pixel_format));
    return refused(
        QStringLiteral("video codec %1").arg(video.codec.isEmpty() ? QStringLiteral("unknown") : video.codec));
}

// Unlike the picture, the sound is judged without regard to the receiver's kind. An empty result
// means accepted.
QString judge_audio(const AudioFacts& audio)
{
    static const QSet<QString> plain{QStringLiteral("mp3"), QStringLiteral("opus"), QStringLiteral("vorbis"),
                                     QStringLiteral("flac")};
    static const QSet<QString> aac_profiles{QStringLiteral("LC"), QStringLiteral("HE-AAC"), QStringLiteral("HE-AACv2")};
    if (plain.contains(audio.codec))
        return {};
    if (audio.codec == QLatin1String("aac")) {
        if (!audio.profile.isEmpty() && !aac_profiles.contains(audio.profile))
            return QStringLiteral("AAC profile %1").arg(audio.profile);
        // An unreported channel count passes as 0. Beyond this test the count is known to be
        // present, so it can be dereferenced: 5.1 sound gives "AAC with 6 channels".
        if (audio.channels.value_or(0) > 2)
            return QStringLiteral("AAC with %1 channels").arg(*audio.channels);
        return {};
    }
    return QStringLiteral("audio codec %1").arg(audio.codec.isEmpty() ? QStringLiteral("unknown") : audio.codec);
}

}  // namespace

std::optional<DecoderSet> parse_decoder_set(const QString& name)
{
    if (name == QLatin1String("safe"))
        return DecoderSet::safe;
    if (name == QLatin1String("any"))
        return DecoderSet::any;
    return std::nullopt;
}

QString decoder_set_name(DecoderSet set)
{
    return set == DecoderSet::safe ? QStringLiteral("safe") : QStringLiteral("any");
}

QJsonObject MediaFacts::to_json() const
{
    QJsonObject json;
    if (video) {
        QJsonObject v;
        insert_if(v, "codec", video->codec);
        insert_if(v, "profile", video->profile);
        insert_if(v, "level", video->level);
        insert_if(v, "pix_fmt", video->pixel_format);
        insert_if(v, "width", video->width);
        insert_if(v, "height", video->height);
        json.insert(QStringLiteral("video"), v);
    }
    if (audio) {
        QJsonObject a;
        insert_if(a, "codec", audio->codec);
        insert_if(a, "profile", audio->profile);
        insert_if(a, "channels", audio->channels);
        json.insert(QStringLiteral("audio"), a);
    }
    return json;
}

// Keeps the first usable stream of each type and ignores later ones, subtitles and data.
MediaFacts media_facts_from_ffprobe_json(const QByteArray& json)
{
    MediaFacts facts;
    // Broken JSON needs no check of its own: each step of the chain yields an empty value, the
    // loop does not run and the facts stay empty.
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        const QString codec = stream.value(QStringLiteral("codec_name")).toString();
        const QString profile = stream.value(QStringLiteral("profile")).toString();
        if (type == QLatin1String("video") && !facts.video) {
            // Skipping cover art before `facts.video` is set leaves the place free for the real
            // picture, even when the cover comes first in the file.
            const QJsonObject disposition = stream.value(QStringLiteral("disposition")).toObject();
            if (disposition.value(QStringLiteral("attached_pic")).toInt() == 1)
                continue;
            facts.video = VideoFacts{codec,
                                     profile,
                                     positive_int(stream.value(QStringLiteral("level"))),
                                     stream.value(QStringLiteral("pix_fmt")).toString(),
                                     positive_int(stream.value(QStringLiteral("width"))),
                                     positive_int(stream.value(QStringLiteral("height")))};
        } else if (type == QLatin1String("audio") && !facts.audio) {
            facts.audio = AudioFacts{codec, profile, positive_int(stream.value(QStringLiteral("channels")))};
        }
    }
    return facts;
}

DecodeVerdict judge_decoding(const MediaFacts& facts, DecoderSet set, ReceiverKind kind)
{
    if (set == DecoderSet::any)
        return {};
    DecodeVerdict verdict;
    if (facts.video)
        verdict = judge_video(*facts.video, kind);
    // A black picture still counts as ok, so its sound is judged too. Refused sound then replaces
    // the whole verdict, black picture included; a refused picture keeps its own reason and the
    // sound is not looked at.
    if (verdict.ok && facts.audio) {
        if (const QString sound = judge_audio(*facts.audio); !sound.isEmpty())
            return {false, sound};
    }
    return verdict;
}

}  // namespace reelhome::sim
