#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace reelhome {

// The latest lines of a child's error output, shared between the thread that
// drains the pipe and the threads that word an error message from it.
class LogBuffer {
public:
    static constexpr std::size_t capacity = 100;
    // Trimming by half at a time keeps the cost per line constant.
    static constexpr std::size_t trim_by = 50;

    void append(QString line);
    std::vector<QString> lines() const;
    std::vector<QString> last(std::size_t count) const;

    // The reader calls this when the pipe has ended.
    void mark_drained();
    bool wait_drained(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _drained_changed;
    std::deque<QString> _lines;
    bool _drained = false;
};

}  // namespace reelhome
