/*
 * Guards the paths being served with one mutex, and settles a postponed HLS choice on the thread
 * of the first request that needs it. That thread takes the choice out, runs it unlocked and
 * stores the folder, while other requests wait on the condition variable. Both HLS setters raise a
 * generation number, which tells a running choice that its answer is out of date.
 */
#include "server/served_content.h"

namespace reelhome {

std::optional<QString> ServedContent::media_file() const
{
    std::lock_guard lock(_mutex);
    return _media_file;
}

void ServedContent::set_media_file(std::optional<QString> path)
{
    std::lock_guard lock(_mutex);
    _media_file = std::move(path);
}

std::optional<QString> ServedContent::hls_directory() const
{
    std::lock_guard lock(_mutex);
    return _hls_directory;
}

void ServedContent::set_hls_directory(std::optional<QString> path)
{
    std::lock_guard lock(_mutex);
    _hls_directory = std::move(path);
    _hls_choice = nullptr;
    // Raised under the same lock as the change, so a choice still running finds a different number
    // and leaves this folder in place.
    ++_hls_generation;
    _choice_made.notify_all();
}

void ServedContent::set_hls_choice(HlsChoice choose)
{
    std::lock_guard lock(_mutex);
    _hls_directory.reset();
    _hls_choice = std::move(choose);
    ++_hls_generation;
    _choice_made.notify_all();
}

std::optional<QString> ServedContent::hls_directory_for(const QString& user_agent) const
{
    std::unique_lock lock(_mutex);
    const std::uint64_t generation = _hls_generation;
    if (_hls_directory || (!_hls_choice && !_choosing))
        return _hls_directory;
    if (_choosing) {
        // Waiters also leave when a setter steps in, so they need not sit out a choice whose
        // result will be discarded.
        _choice_made.wait(lock, [&] { return !_choosing || _hls_generation != generation; });
        return _hls_directory;
    }
    // The choice may take as long as ffmpeg needs for its first segment;
    // the lock is not held meanwhile.
    HlsChoice choose = std::move(_hls_choice);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly. A choice
    // that fails is therefore not repeated: later requests get nothing until a setter runs.
    _hls_choice = nullptr;
    _choosing = true;
    lock.unlock();
    std::optional<QString> chosen;
    try {
        chosen = choose(user_agent);
    } catch (...) {
        // Nothing to serve; the TV's request fails like any missing file.
    }
    lock.lock();
    _choosing = false;
    // If the choice began at generation 4 and a setter made it 5, the chosen folder is dropped and
    // the setter's state is returned.
    if (_hls_generation == generation)
        _hls_directory = chosen;
    _choice_made.notify_all();
    return _hls_directory;
}

void ServedContent::heard_from(const QString& peer, const QString& user_agent) const
{
    std::lock_guard lock(_mutex);
    _user_agents[peer] = user_agent;
}

std::optional<QString> ServedContent::user_agent_of(const QString& peer) const
{
    std::lock_guard lock(_mutex);
    const auto it = _user_agents.find(peer);
    if (it == _user_agents.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> ServedContent::subtitle_file(const QString& token) const
{
    std::lock_guard lock(_mutex);
    const auto it = _subtitle_files.find(token);
    if (it == _subtitle_files.end())
        return std::nullopt;
    return it->second;
}

void ServedContent::add_subtitle_file(const QString& token, const QString& path)
{
    std::lock_guard lock(_mutex);
    // A token that is already present keeps its first path, as emplace does not overwrite.
    _subtitle_files.emplace(token, path);
}

}  // namespace reelhome
