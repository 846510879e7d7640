#pragma once

#include "media/decoder_profile.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

// The kinds of Cast TV whose decoders are known. Anything else, a TV with
// Cast built in among them, is `unknown` and gets what every TV decodes.
enum class TvKind {
    unknown,
    chromecast_first_generations,  // the 1st and 2nd generation
    chromecast_third_generation,
    chromecast_ultra,
    google_tv,     // the Chromecast with Google TV (4K)
    google_tv_hd,  // the Chromecast with Google TV (HD), "Chromecast HD"
    google_tv_streamer,
};

DecoderProfile decoder_profile(TvKind kind);

// The kind a TV is, from the User-Agent of its own HTTP requests (empty
// when none was heard yet) and the model name it announces (mDNS "md").
// The model alone tells the Ultra, the HD and the Streamer; a plain
// "Chromecast" is a 2nd or 3rd generation or a Google TV 4K, which only the
// User-Agent tells apart. A receiver on 32-bit ARM is never taken for more
// than a 1st or 2nd generation: the 3rd cannot be told from the 2nd, and
// none of them may ever be sent HEVC.
TvKind tv_kind_from(const QString& user_agent, const QString& model_name);

// Every kind a TV announcing `model_name` may turn out to be once its
// User-Agent is heard; one kind when the model says it all.
std::vector<TvKind> kinds_of_model(const QString& model_name);

// The word a kind is kept under in the settings, and back.
QString tv_kind_name(TvKind kind);
std::optional<TvKind> tv_kind_named(const QString& name);

}  // namespace reelhome
