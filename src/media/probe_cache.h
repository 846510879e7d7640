#pragma once

#include "media/media_info.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <tuple>

namespace reelhome {

// Remembers ffprobe's answer per movie file, so that a seek in live
// conversion, which repeats the whole preparation, does not probe the same
// file again. A file counts as the same while its path, size, modification
// time and inode are unchanged; anything else is probed afresh. Safe to use
// from several threads; a probe asked for while the same file is being
// probed waits for that answer (the look at a movie's tracks and its cast
// often ask at once).
class ProbeCache {
public:
    using Prober = std::function<MediaInfo(const QString& path)>;

    ProbeCache();  // probes with probe_media
    explicit ProbeCache(Prober prober);

    // Failures of the prober pass through and are not remembered; neither is
    // a guess by suffix, which a later probe may improve on.
    MediaInfo probe(const QString& path);

private:
    struct Identity {
        std::int64_t size = -1;
        std::int64_t modified_ns = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    static bool identify(const QString& path, Identity& identity);

    Prober _prober;
    std::mutex _mutex;
    std::map<QString, std::pair<Identity, MediaInfo>> _entries;
    std::map<QString, std::pair<Identity, std::shared_future<MediaInfo>>> _probing;
};

}  // namespace reelhome
