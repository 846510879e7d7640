#pragma once

#include "transcoder/hls_transcoder.h"

#include <chrono>
#include <functional>

namespace reelhome {

// What the transcoder's tests reach that the program never sets: a pause
// before a replaced conversion's folder is removed, and a shorter limit
// for the encoder listing. Both are process-wide, as what they adjust is.
class HLSTranscoderTestAccess {
public:
    static void set_removal_pause(std::function<void()> pause) { HLSTranscoder::set_removal_pause(std::move(pause)); }
    static void set_encoder_listing_limit(std::chrono::milliseconds limit)
    {
        HLSTranscoder::set_encoder_listing_limit(limit);
    }
};

}  // namespace reelhome
