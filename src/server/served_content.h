#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace reelhome {

// What the media server may serve. Written by the casting preparation on a
// worker thread, read by connection threads: every access copies one value
// under the lock and never holds it during file or network work.
class ServedContent {
public:
    std::optional<QString> media_file() const;
    void set_media_file(std::optional<QString> path);

    std::optional<QString> hls_directory() const;
    // Also drops a choice set below that has not been made yet.
    void set_hls_directory(std::optional<QString> path);

    // A conversion left to be chosen when the TV first asks for it, by the
    // User-Agent of that request: `choose` starts the conversion that suits
    // the TV and returns its folder, which is then served as by
    // set_hls_directory (none when it could not start one).
    using HlsChoice = std::function<std::optional<QString>(const QString& user_agent)>;
    void set_hls_choice(HlsChoice choose);
    // The folder served under "/hls/": the one set, else the choice made
    // for this request, which only the first request makes; the others
    // wait for its answer.
    std::optional<QString> hls_directory_for(const QString& user_agent) const;

    // The User-Agent a TV (an IPv4 address, dotted) named in its last
    // request. Kept beside what is served: connection threads note it
    // through the read-only view they have.
    void heard_from(const QString& peer, const QString& user_agent) const;
    std::optional<QString> user_agent_of(const QString& peer) const;

    // Entries are only ever added; every handed-out URL stays servable.
    std::optional<QString> subtitle_file(const QString& token) const;
    void add_subtitle_file(const QString& token, const QString& path);

private:
    mutable std::mutex _mutex;
    std::optional<QString> _media_file;
    // Written by a connection thread too, once a choice is made.
    mutable std::optional<QString> _hls_directory;
    // Set and replaced by the preparation; made by a connection thread.
    mutable HlsChoice _hls_choice;
    mutable bool _choosing = false;
    mutable std::uint64_t _hls_generation = 0;
    mutable std::condition_variable _choice_made;
    mutable std::map<QString, QString> _user_agents;
    std::map<QString, QString> _subtitle_files;
};

}  // namespace reelhome
