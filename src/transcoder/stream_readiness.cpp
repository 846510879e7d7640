/*
 * Judges a conversion's folder from its contents alone. One scan looks for a segment, then the
 * playlist, the fragmented-MP4 header and the segment's size are checked in turn, and the first
 * check that fails gives false.
 */
#include "transcoder/stream_readiness.h"

#include "media/hls_layout.h"

#include <string_view>
#include <system_error>

namespace reelhome {

namespace {

bool is_segment_name(std::string_view name, std::string_view suffix)
{
    constexpr std::string_view prefix = "segment-";
    // The length check keeps prefix and suffix from sharing characters. The shortest match for
    // ".ts" is "segment-.ts", 11 characters.
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

bool non_empty_file(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overloads turn a file that vanishes between these two calls into false
    // instead of an exception.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size > 0;
}

}  // namespace

bool hls_stream_ready(const std::filesystem::path& directory, SegmentFormat format)
{
    const bool fmp4 = format == SegmentFormat::fmp4;
    const std::string_view suffix = fmp4 ? ".m4s" : ".ts";
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
        return false;
    std::filesystem::path first_segment;
    for (const auto& entry : entries) {
        if (is_segment_name(entry.path().filename().native(), suffix)) {
            first_segment = entry.path();
            break;
        }
    }
    if (first_segment.empty())
        return false;
    if (!std::filesystem::is_regular_file(directory / hls_playlist_name.toStdString(), error))
        return false;
    if (fmp4 && !non_empty_file(directory / hls_init_segment_name.toStdString()))
        return false;
    return non_empty_file(first_segment);
}

}  // namespace reelhome
