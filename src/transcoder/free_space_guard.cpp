/*
 * Checks free space against a margin and ends a running conversion when too little is left. The
 * policy does the measuring and words the messages for the user; the guard polls it from its own
 * thread. One mutex covers the leaving and tripped flags, but it is released while measuring and
 * while ending the child. The thread stops after tripping, after the child has exited, or when the
 * guard is destroyed.
 */
#include "transcoder/free_space_guard.h"

#include "base/child_process.h"

#include <QFile>

#include <sys/statvfs.h>

namespace reelhome {

namespace {

using namespace std::chrono_literals;

QString megabytes(std::uint64_t bytes)
{
    // Decimal megabytes, rounded down: the default margin of 536,870,912 bytes reads as "536".
    return QString::number(bytes / 1'000'000);
}

}  // namespace

std::optional<std::uint64_t> FreeSpacePolicy::measure(const QString& path) const
{
    if (free_bytes)
        return free_bytes(path);
    // The word "struct" is needed because a function of the same name hides the type.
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
    // Exactly the margin still counts as enough, which agrees with the messages saying "less
    // than".
    return !free || *free >= margin;
}

namespace {

QString where_to_make_room(SpaceAdvice advice)
{
    if (advice == SpaceAdvice::free_space_only)
        return QStringLiteral(
            "Free some space on the Mac's startup disk (System Settings → General → Storage shows "
            "what takes it up), then try again.");
    return QStringLiteral(
        "Free some space there, or start Reelhome with the TMPDIR environment variable set to a folder "
        "on a disk with more room.");
}

}  // namespace

QString FreeSpacePolicy::refusal(const QString& folder, SpaceAdvice advice) const
{
    // Passing all three texts to one arg call replaces the markers in a single pass, so a folder
    // name that contains "%2" is not itself filled in.
    return QStringLiteral(
               "There is not enough free space to convert this movie. The converted video is "
               "written to %1, which has less than %2 MB free. %3")
        .arg(folder, megabytes(margin), where_to_make_room(advice));
}

QString FreeSpacePolicy::interruption(const QString& folder, SpaceAdvice advice) const
{
    return QStringLiteral(
               "The live conversion was stopped because the disk ran low on space. The converted "
               "video is written to %1, which had less than %2 MB left. The TV plays on until the "
               "part converted so far ends. %3")
        .arg(folder, megabytes(margin), where_to_make_room(advice));
}

FreeSpaceGuard::FreeSpaceGuard(std::shared_ptr<ChildProcess> child, QString folder, FreeSpacePolicy policy)
    : _child(std::move(child)), _folder(std::move(folder)), _policy(std::move(policy))
{
    _thread = std::thread(&FreeSpaceGuard::_watch, this);
}

FreeSpaceGuard::~FreeSpaceGuard()
{
    {
        std::lock_guard lock(_mutex);
        _leaving = true;
    }
    _wake.notify_all();
    // If the thread is just ending ffmpeg, this join lasts through its waits of up to 3 s and then
    // 2 s.
    _thread.join();
}

bool FreeSpaceGuard::tripped() const
{
    std::lock_guard lock(_mutex);
    return _tripped;
}

void FreeSpaceGuard::_watch()
{
    std::unique_lock lock(_mutex);
    while (!_leaving) {
        lock.unlock();
        const bool enough = _policy.enough(_folder);
        lock.lock();
        // The guard may have been told to leave during the measurement; the child is then left
        // running, even if space is short.
        if (_leaving)
            return;
        if (!enough) {
            // Set before the child is told to end, so code that notices the exit and then asks
            // tripped() already gets true. It can therefore be true while ffmpeg is still closing
            // its files.
            _tripped = true;
            // Released so that tripped() and the destructor's first step do not block for the
            // seconds the ending may take.
            lock.unlock();
            // The same polite ending as a stop, so ffmpeg closes its files.
            _child->terminate();
            if (!_child->wait_for(3s)) {
                _child->kill();
                _child->wait_for(2s);
            }
            return;
        }
        if (!_child->running())
            return;
        // The flag is tested under the lock before sleeping, so a destructor that set it earlier
        // is not missed and need not wait out an interval.
        _wake.wait_for(lock, _policy.interval, [this] { return _leaving; });
    }
}

}  // namespace reelhome
