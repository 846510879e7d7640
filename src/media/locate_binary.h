#pragma once

#include "base/resource_directory.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace reelhome {

// Finds an FFmpeg program ("ffprobe", "ffmpeg"): the packaged resource
// directory, then the executable search path, then Homebrew's locations.
std::optional<QString> locate_binary(const QString& name);

// The places locate_binary looks in, so that the search can be run over a
// directory tree of one's choosing.
struct BinarySearchPlaces {
    QString resource_directory;          // empty: not packaged
    std::optional<QString> search_path;  // PATH; none: the system's default
    QStringList fixed_directories;       // Homebrew's bin directories
};

std::optional<QString> locate_binary_in(const QString& name, const BinarySearchPlaces& places);

}  // namespace reelhome
