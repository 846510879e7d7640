#pragma once

#include "base/seconds.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// Where a conversion that copies the picture really begins. FFmpeg's "-ss"
// before "-i" seeks back a little further than asked when the picture has
// B-frames, so in Matroska a jump just past a keyframe lands one keyframe
// earlier than the file's index says. Only the same seek tells: this is the
// conversion's own command up to its input, so the very same seek, then the
// first copied packet with the movie's times kept ("-copyts -start_at_zero",
// so the file's start time is taken off). It only reads, so it is done in
// a few hundredths of a second while the conversion makes its first segment.
std::vector<QString> copied_picture_start_command(const std::vector<QString>& conversion);

// The first packet's presentation time in FFmpeg's "framecrc" listing, in
// the movie's time; none when the listing holds no packet.
std::optional<Seconds> first_packet_time_from_framecrc(const QByteArray& listing);

}  // namespace reelhome
