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
    if (known) {
        std::lock_guard lock(_mutex);
        const auto found = _entries.find(path);
        if (found != _entries.end() && found->second.first == before)
            return found->second.second;
    }

    MediaInfo info = _prober(path);

    // Kept only when the file did not change under the probe, and only when
    // ffprobe answered rather than the guess by suffix.
    Identity after;
    if (known && identify(path, after) && after == before && !(info == fallback_probe(path))) {
        std::lock_guard lock(_mutex);
        _entries.insert_or_assign(path, std::make_pair(before, info));
    }
    return info;
}

}  // namespace reelhome
