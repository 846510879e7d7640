#include "free_space_guard.h"

#include "child_process.h"

#include <QFile>

#include <sys/statvfs.h>

namespace reelhome {

namespace {

using namespace std::chrono_literals;

QString megabytes(std::uint64_t bytes)
{
    return QString::number(bytes / 1'000'000);
}

}  // namespace

std::optional<std::uint64_t> FreeSpacePolicy::measure(const QString& path) const
{
    if (free_bytes)
        return free_bytes(path);
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // What an unprivileged writer may still use, as ffmpeg runs unprivileged.
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

bool FreeSpacePolicy::enough(const QString& path) const
{
    // A file system that cannot be asked is given the benefit of the doubt:
    // refusing every conversion there would be worse than no guard.
    const std::optional<std::uint64_t> free = measure(path);
    return !free || *free >= margin;
}

QString FreeSpacePolicy::refusal(const QString& folder) const
{
    return QStringLiteral(
               "There is not enough free space to convert this movie. The converted video is "
               "written to %1, which has less than %2 MB free. Free some space there, or start "
               "Reelhome with the TMPDIR environment variable set to a folder on a disk with more room.")
        .arg(folder, megabytes(margin));
}

QString FreeSpacePolicy::interruption(const QString& folder) const
{
    return QStringLiteral(
               "The live conversion was stopped because the disk ran low on space. The converted "
               "video is written to %1, which had less than %2 MB left. The TV plays on until the "
               "part converted so far ends. Free some space there, or start Reelhome with the TMPDIR "
               "environment variable set to a folder on a disk with more room.")
        .arg(folder, megabytes(margin));
}

FreeSpaceGuard::FreeSpaceGuard(std::shared_ptr<ChildProcess> child, QString folder, FreeSpacePolicy policy)
    : child_(std::move(child)), folder_(std::move(folder)), policy_(std::move(policy))
{
    thread_ = std::thread(&FreeSpaceGuard::watch, this);
}

FreeSpaceGuard::~FreeSpaceGuard()
{
    {
        std::lock_guard lock(mutex_);
        leaving_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool FreeSpaceGuard::tripped() const
{
    std::lock_guard lock(mutex_);
    return tripped_;
}

void FreeSpaceGuard::watch()
{
    std::unique_lock lock(mutex_);
    while (!leaving_) {
        lock.unlock();
        const bool enough = policy_.enough(folder_);
        lock.lock();
        if (leaving_)
            return;
        if (!enough) {
            tripped_ = true;
            lock.unlock();
            // The same polite ending as a stop, so ffmpeg closes its files.
            child_->terminate();
            if (!child_->wait_for(3s)) {
                child_->kill();
                child_->wait_for(2s);
            }
            return;
        }
        if (!child_->running())
            return;
        wake_.wait_for(lock, policy_.interval, [this] { return leaving_; });
    }
}

}  // namespace reelhome
