#include "served_content.h"

namespace reelhome {

std::optional<QString> ServedContent::media_file() const
{
    std::lock_guard lock(mutex_);
    return media_file_;
}

void ServedContent::set_media_file(std::optional<QString> path)
{
    std::lock_guard lock(mutex_);
    media_file_ = std::move(path);
}

std::optional<QString> ServedContent::hls_directory() const
{
    std::lock_guard lock(mutex_);
    return hls_directory_;
}

void ServedContent::set_hls_directory(std::optional<QString> path)
{
    std::lock_guard lock(mutex_);
    hls_directory_ = std::move(path);
}

std::optional<QString> ServedContent::subtitle_file(const QString& token) const
{
    std::lock_guard lock(mutex_);
    const auto it = subtitle_files_.find(token);
    if (it == subtitle_files_.end())
        return std::nullopt;
    return it->second;
}

void ServedContent::add_subtitle_file(const QString& token, const QString& path)
{
    std::lock_guard lock(mutex_);
    subtitle_files_.emplace(token, path);
}

}  // namespace reelhome
