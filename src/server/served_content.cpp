#include "server/served_content.h"

namespace reelhome {

std::optional<QString> ServedContent::media_file() const
{
    std::lock_guard lock(_mutex);
    return _media_file;
}

void ServedContent::set_media_file(std::optional<QString> path)
{
    std::lock_guard lock(_mutex);
    _media_file = std::move(path);
}

std::optional<QString> ServedContent::hls_directory() const
{
    std::lock_guard lock(_mutex);
    return _hls_directory;
}

void ServedContent::set_hls_directory(std::optional<QString> path)
{
    std::lock_guard lock(_mutex);
    _hls_directory = std::move(path);
}

std::optional<QString> ServedContent::subtitle_file(const QString& token) const
{
    std::lock_guard lock(_mutex);
    const auto it = _subtitle_files.find(token);
    if (it == _subtitle_files.end())
        return std::nullopt;
    return it->second;
}

void ServedContent::add_subtitle_file(const QString& token, const QString& path)
{
    std::lock_guard lock(_mutex);
    _subtitle_files.emplace(token, path);
}

}  // namespace reelhome
