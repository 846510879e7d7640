#include "hls_transcoder.h"

#include <stdexcept>

// Placeholder until the transcoder lands; replaced wholesale.
namespace reelhome {
HLSTranscoder::HLSTranscoder() = default;
HLSTranscoder::~HLSTranscoder() = default;
QString HLSTranscoder::start(const QString&, double, double) { throw TranscodeError("not built yet"); }
void HLSTranscoder::stop() {}
QString HLSTranscoder::output_directory() const { throw std::runtime_error("Transcoder has not started"); }
QString HLSTranscoder::playlist() const { throw std::runtime_error("Transcoder has not started"); }
}  // namespace reelhome
