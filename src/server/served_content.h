#pragma once

#include <QString>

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
    void set_hls_directory(std::optional<QString> path);

    // Entries are only ever added; every handed-out URL stays servable.
    std::optional<QString> subtitle_file(const QString& token) const;
    void add_subtitle_file(const QString& token, const QString& path);

private:
    mutable std::mutex _mutex;
    std::optional<QString> _media_file;
    std::optional<QString> _hls_directory;
    std::map<QString, QString> _subtitle_files;
};

}  // namespace reelhome
