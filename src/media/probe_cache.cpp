/*
 * Answers repeated probes of an unchanged file from memory and lets callers that ask at the same
 * moment share one run of the prober. A call looks among the finished answers, then among the
 * running probes, and only then registers a probe of its own, all under one mutex. The prober
 * itself runs without the mutex.
 */
#include "media/probe_cache.h"

#include "media/probe.h"

#include <QFile>

#include <sys/stat.h>

namespace reelhome {

ProbeCache::ProbeCache() : ProbeCache([](const QString& path) { return probe_media(path); }) {}

ProbeCache::ProbeCache(Prober prober) : _prober(std::move(prober)) {}

bool ProbeCache::identify(const QString& path, Identity& identity)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    identity.size = status.st_size;
#if defined(__APPLE__)
    identity.modified_ns = std::int64_t(status.st_mtimespec.tv_sec) * 1'000'000'000 + status.st_mtimespec.tv_nsec;
#else
    identity.modified_ns = std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
#endif
    identity.inode = status.st_ino;
    return true;
}

MediaInfo ProbeCache::probe(const QString& path)
{
    Identity before;
    const bool known = identify(path, before);
    // A path that stat cannot read has no identity to compare, so it is probed without the cache.
    if (!known)
        return _prober(path);
    std::promise<MediaInfo> answer;
    {
        std::unique_lock lock(_mutex);
        const auto found = _entries.find(path);
        if (found != _entries.end() && found->second.first == before)
            return found->second.second;
        const auto running = _probing.find(path);
        if (running != _probing.end() && running->second.first == before) {
            const std::shared_future<MediaInfo> theirs = running->second.second;
            // The probing thread needs this mutex before it settles the promise, so waiting with
            // it held would deadlock.
            lock.unlock();
            return theirs.get();
        }
        _probing.insert_or_assign(path, std::make_pair(before, answer.get_future().share()));
    }
    // Whoever waits on this probe gets its answer or its failure.
    const auto done = [&](auto&& settle) {
        {
            std::lock_guard lock(_mutex);
            // By now a probe of a newer version of the file may have replaced this entry, which
            // must then stay.
            const auto running = _probing.find(path);
            if (running != _probing.end() && running->second.first == before)
                _probing.erase(running);
        }
        settle();
    };
    MediaInfo info;
    try {
        info = _prober(path);
    } catch (...) {
        done([&] { answer.set_exception(std::current_exception()); });
        throw;
    }

    // Kept only when the file did not change under the probe, and only when
    // ffprobe answered rather than the guess by suffix.
    Identity after;
    if (identify(path, after) && after == before && !(info == fallback_probe(path))) {
        std::lock_guard lock(_mutex);
        _entries.insert_or_assign(path, std::make_pair(before, info));
    }
    // Settled after the answer is stored, so a caller who no longer finds the running probe can
    // find the kept answer.
    done([&] { answer.set_value(info); });
    return info;
}

}  // namespace reelhome
