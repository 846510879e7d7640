#pragma once

#include "cast-receiver-sim/receiver_kind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace reelhome::sim {

// What the receiver's decoders accept. `safe` is what every Cast device
// decodes; `any` plays whatever could be fetched.
enum class DecoderSet { safe, any };

std::optional<DecoderSet> parse_decoder_set(const QString& name);
QString decoder_set_name(DecoderSet set);

// The first picture and sound stream of a movie, as ffprobe names them.
// Numbers ffprobe did not report are absent.
struct VideoFacts {
    QString codec;  // codec_name: "h264", "hevc", "vp9", ...
    QString profile;
    std::optional<int> level;  // H.264: 41 for level 4.1; HEVC: 153 for level 5.1
    QString pixel_format;
    std::optional<int> width;
    std::optional<int> height;
};

struct AudioFacts {
    QString codec;
    QString profile;  // AAC: "LC", "HE-AAC", ...
    std::optional<int> channels;
};

struct MediaFacts {
    std::optional<VideoFacts> video;
    std::optional<AudioFacts> audio;

    bool empty() const { return !video && !audio; }
    QJsonObject to_json() const;
};

// ffprobe's JSON (-show_streams, or -show_entries with the stream fields
// above and disposition). Cover pictures are not the film's picture.
// Anything unreadable yields empty facts.
MediaFacts media_facts_from_ffprobe_json(const QByteArray& json);

struct DecodeVerdict {
    bool ok = true;
    QString reason;  // why not, when not ok; what is wrong with the picture, when black
    // The sound plays and the picture stays black, and the player says
    // nothing of it: a receiver without an HEVC decoder given HEVC.
    bool black_picture = false;
};

// What a receiver of `kind` makes of the media, under `set`: `any` plays
// whatever could be fetched.
DecodeVerdict judge_decoding(const MediaFacts& facts, DecoderSet set, ReceiverKind kind = ReceiverKind::generic);

}  // namespace reelhome::sim
