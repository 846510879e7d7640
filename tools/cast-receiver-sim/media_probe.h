#pragma once

#include "cast-receiver-sim/decoder_model.h"

#include <QString>

#include <optional>

namespace reelhome::sim {

// ffprobe on the search path; none when it is not installed.
std::optional<QString> find_ffprobe();

struct ProbeOutcome {
    MediaFacts facts;
    QString error;  // why ffprobe told nothing; empty when it read the media
};

// Runs ffprobe on an http:// URL (asking as `user_agent`, as the device's
// decoder would) or a local file and waits for it (at most half a minute):
// call it off the I/O thread.
ProbeOutcome probe_media(const QString& ffprobe, const QString& input, const QString& user_agent);

}  // namespace reelhome::sim
