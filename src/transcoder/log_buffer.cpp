/*
 * One mutex guards both the lines and the drained flag. Readers get copies, so append can trim the
 * deque while they still use what they were given.
 */
#include "transcoder/log_buffer.h"

#include <algorithm>

namespace reelhome {

void LogBuffer::append(QString line)
{
    std::lock_guard lock(_mutex);
    _lines.push_back(std::move(line));
    // The 101st line drops the oldest 50, leaving 51.
    if (_lines.size() > capacity)
        _lines.erase(_lines.begin(), _lines.begin() + trim_by);
}

std::vector<QString> LogBuffer::lines() const
{
    std::lock_guard lock(_mutex);
    return {_lines.begin(), _lines.end()};
}

std::vector<QString> LogBuffer::last(std::size_t count) const
{
    std::lock_guard lock(_mutex);
    // The min keeps the unsigned subtraction from wrapping when count exceeds the lines held; all
    // of them are returned then.
    const auto from = _lines.size() - std::min(count, _lines.size());
    return {_lines.begin() + static_cast<std::ptrdiff_t>(from), _lines.end()};
}

void LogBuffer::mark_drained()
{
    {
        std::lock_guard lock(_mutex);
        _drained = true;
    }
    _drained_changed.notify_all();
}

bool LogBuffer::wait_drained(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(_mutex);
    return _drained_changed.wait_for(lock, limit, [this] { return _drained; });
}

}  // namespace reelhome
