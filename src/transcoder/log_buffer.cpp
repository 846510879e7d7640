#include "log_buffer.h"

#include <algorithm>

namespace reelhome {

void LogBuffer::append(QString line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    if (lines_.size() > capacity)
        lines_.erase(lines_.begin(), lines_.begin() + trim_by);
}

std::vector<QString> LogBuffer::lines() const
{
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::vector<QString> LogBuffer::last(std::size_t count) const
{
    std::lock_guard lock(mutex_);
    const auto from = lines_.size() - std::min(count, lines_.size());
    return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

void LogBuffer::mark_drained()
{
    {
        std::lock_guard lock(mutex_);
        drained_ = true;
    }
    drained_changed_.notify_all();
}

bool LogBuffer::wait_drained(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return drained_changed_.wait_for(lock, limit, [this] { return drained_; });
}

}  // namespace reelhome
