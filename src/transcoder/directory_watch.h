#pragma once

#include "base/unique_fd.h"

#include <chrono>
#include <filesystem>

namespace reelhome {

// Wakes a waiting thread when a file in one directory is created, finished
// or renamed into place, so the readiness test can run as soon as ffmpeg
// gives a segment its final name instead of at the next fixed tick. Where
// the platform offers no such notice (or the watch cannot be set up), wait
// simply sleeps for its whole limit.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const std::filesystem::path& directory);

    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool notifying() const { return static_cast<bool>(_fd); }

    // Returns once a change was seen since the previous call, or after
    // `limit`, whichever comes first.
    void wait(std::chrono::milliseconds limit);

private:
    UniqueFd _fd;
};

}  // namespace reelhome
