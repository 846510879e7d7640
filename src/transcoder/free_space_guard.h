#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace reelhome {

class ChildProcess;

// Whose words the free-space messages use: a Finder launch on macOS cannot
// set TMPDIR, so only freeing space there helps.
enum class SpaceAdvice { environment_variable, free_space_only };

#if defined(__APPLE__)
inline constexpr SpaceAdvice this_systems_space_advice = SpaceAdvice::free_space_only;
#else
inline constexpr SpaceAdvice this_systems_space_advice = SpaceAdvice::environment_variable;
#endif

// How much room a conversion must leave on the file system of its folder.
// Every segment stays until the conversion is stopped, so a film fills
// gigabytes, and where the temporary location is a RAM-backed file system
// it fills memory.
struct FreeSpacePolicy {
    // Free bytes on the file system holding `path`, or none when unknown.
    using Source = std::function<std::optional<std::uint64_t>(const QString& path)>;

    Source free_bytes;  // statvfs when empty
    std::uint64_t margin = std::uint64_t(512) * 1024 * 1024;
    std::chrono::milliseconds interval{2000};

    std::optional<std::uint64_t> measure(const QString& path) const;
    bool enough(const QString& path) const;

    // What the user reads when a conversion cannot start, or has been
    // stopped, for want of room in `folder`.
    QString refusal(const QString& folder, SpaceAdvice advice = this_systems_space_advice) const;
    QString interruption(const QString& folder, SpaceAdvice advice = this_systems_space_advice) const;
};

// Looks at the free space of a conversion's folder every `interval` on a
// thread of its own and ends the conversion's ffmpeg once it drops under
// the margin, before the file system (or the memory behind it) runs full.
class FreeSpaceGuard {
public:
    FreeSpaceGuard(std::shared_ptr<ChildProcess> child, QString folder, FreeSpacePolicy policy);
    // Stops watching; waits for an ending of ffmpeg already under way.
    ~FreeSpaceGuard();

    FreeSpaceGuard(const FreeSpaceGuard&) = delete;
    FreeSpaceGuard& operator=(const FreeSpaceGuard&) = delete;

    // True once the guard has ended ffmpeg.
    bool tripped() const;

private:
    void _watch();

    const std::shared_ptr<ChildProcess> _child;
    const QString _folder;
    const FreeSpacePolicy _policy;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _leaving = false;
    bool _tripped = false;
    std::thread _thread;
};

}  // namespace reelhome
