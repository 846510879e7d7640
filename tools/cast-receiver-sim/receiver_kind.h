#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace reelhome::sim {

// Which Cast device the simulator plays. `generic` is a receiver that says
// nothing of itself: it fetches as "reelhome-cast-sim" and decodes only
// what every Cast device does.
enum class ReceiverKind { generic, gen2, gen3, ultra, google_tv, google_tv_hd, google_tv_streamer };

std::optional<ReceiverKind> parse_receiver_kind(const QString& name);
QString receiver_kind_name(ReceiverKind kind);
QStringList receiver_kind_names();

// The User-Agent of every HTTP request the device's player makes.
QString receiver_user_agent(ReceiverKind kind);
// The model name it announces ("md"); empty for `generic`, which keeps the
// one it is given.
QString receiver_model_name(ReceiverKind kind);

// What the device's decoders take of the picture. Levels as ffprobe counts
// them: 41 for H.264 level 4.1, 153 for HEVC level 5.1.
struct PictureDecoders {
    int h264_level = 41;
    int h264_long_side = 1920;
    int h264_short_side = 1080;
    // No HEVC decoder at all: a 1st to 3rd generation shows HEVC as a black
    // picture with its sound, and reports nothing.
    bool hevc = false;
    int hevc_level = 0;
    int hevc_long_side = 0;
    int hevc_short_side = 0;
};
PictureDecoders picture_decoders(ReceiverKind kind);

}  // namespace reelhome::sim
