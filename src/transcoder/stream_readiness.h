#pragma once

#include <filesystem>

namespace reelhome {

// True once `directory` holds the playlist "index.m3u8" as a regular file and
// the first "segment-*.ts" entry, in the directory's own unsorted order, is
// larger than 0 bytes. Errors (a vanished directory or file) mean not ready.
bool hls_stream_ready(const std::filesystem::path& directory);

}  // namespace reelhome
