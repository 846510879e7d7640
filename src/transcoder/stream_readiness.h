#pragma once

#include "media/conversion_plan.h"

#include <filesystem>

namespace reelhome {

// True once `directory` holds the playlist "index.m3u8" as a regular file and
// the first segment entry of `format` ("segment-*.ts" or "segment-*.m4s"), in
// the directory's own unsorted order, is larger than 0 bytes; fragmented-MP4
// segments also need their non-empty header "init.mp4", without which the
// TV can read none of them. Errors (a vanished directory or file) mean not
// ready.
bool hls_stream_ready(const std::filesystem::path& directory, SegmentFormat format = SegmentFormat::mpeg_ts);

}  // namespace reelhome
