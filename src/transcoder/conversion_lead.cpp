/*
 * Compares the film time listed in the playlist with the TV's position on a background thread, and
 * suspends or resumes the child process to match. The mutex covers the playhead, the held state
 * and the leaving flag. The condition variable cuts the pause between rounds short for a new
 * playhead or for destruction. The thread ends by itself once the child has exited.
 */
#include "transcoder/conversion_lead.h"

#include "base/child_process.h"
#include "base/thread_name.h"
#include "transcoder/hls_playlist_seconds.h"

#include <QFile>

namespace reelhome {

namespace {

Seconds playlist_seconds_at(const QString& path)
{
    // Not there yet before ffmpeg's first segment: nothing produced.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Seconds(0);
    return hls_playlist_seconds(file.readAll());
}

}  // namespace

bool should_suspend(Seconds produced, Seconds playhead, bool suspended_now, const LeadPolicy& policy)
{
    // With the default policy a running ffmpeg is held once the lead passes 180 s and stays held
    // at 150 s. It runs again below 120 s, and then a lead of 150 s leaves it running.
    const Seconds lead = produced - playhead;
    if (suspended_now)
        return lead >= policy.resume_below;
    return lead > policy.ahead_limit;
}

ConversionLead::ConversionLead(std::shared_ptr<ChildProcess> child, QString playlist_path, LeadPolicy policy)
    : _child(std::move(child)), _playlist_path(std::move(playlist_path)), _policy(policy)
{
    _thread = std::thread(&ConversionLead::_watch, this);
}

ConversionLead::~ConversionLead()
{
    {
        std::lock_guard lock(_mutex);
        _leaving = true;
    }
    _wake.notify_all();
    _thread.join();
    // Read without the lock, which is fine only after the join: no other thread changes the state
    // any more.
    if (_suspended)
        _child->resume();
}

void ConversionLead::set_playhead(Seconds stream_position)
{
    {
        std::lock_guard lock(_mutex);
        _playhead = stream_position;
    }
    // A jump ahead may free ffmpeg at once rather than an interval later.
    _wake.notify_all();
}

bool ConversionLead::suspended() const
{
    std::lock_guard lock(_mutex);
    return _suspended;
}

void ConversionLead::_watch()
{
    name_this_thread(QStringLiteral("conversion lead"));
    std::unique_lock lock(_mutex);
    while (!_leaving) {
        // The file is read unlocked so that set_playhead and suspended never wait for the disk.
        lock.unlock();
        const Seconds produced = playlist_seconds_at(_playlist_path);
        lock.lock();
        if (_leaving)
            return;
        const bool hold = should_suspend(produced, _playhead, _suspended, _policy);
        if (hold != _suspended) {
            // Under the lock, so the destructor sees the state the child is in.
            const bool sent = hold ? _child->suspend() : _child->resume();
            // A suspend that failed leaves the state as running, so the next round tries again; a
            // resume is recorded whether or not it succeeded.
            if (sent || !hold)
                _suspended = hold;
        }
        if (!_child->running())
            return;
        const Seconds playhead = _playhead;
        _wake.wait_for(lock, _policy.interval, [&] { return _leaving || _playhead != playhead; });
    }
}

}  // namespace reelhome
