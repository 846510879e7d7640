#include "transcoder/stream_readiness.h"

#include "media/hls_layout.h"

#include <string_view>
#include <system_error>

namespace reelhome {

namespace {

bool is_segment_name(std::string_view name)
{
    constexpr std::string_view prefix = "segment-";
    constexpr std::string_view suffix = ".ts";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

}  // namespace

bool hls_stream_ready(const std::filesystem::path& directory)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
        return false;
    std::filesystem::path first_segment;
    for (const auto& entry : entries) {
        if (is_segment_name(entry.path().filename().native())) {
            first_segment = entry.path();
            break;
        }
    }
    if (first_segment.empty())
        return false;
    if (!std::filesystem::is_regular_file(directory / hls_playlist_name.toStdString(), error))
        return false;
    const auto size = std::filesystem::file_size(first_segment, error);
    return !error && size > 0;
}

}  // namespace reelhome
