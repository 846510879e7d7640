/*
 * Closes a held descriptor on destruction or replacement; a move leaves -1 in its source, which
 * then closes nothing.
 */
#include "file_handle.h"

#include <unistd.h>

#include <utility>

namespace reelhome {

FileHandle::~FileHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Moving a handle onto itself would close the descriptor yet keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

}  // namespace reelhome
