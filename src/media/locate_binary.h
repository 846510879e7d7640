#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace reelhome {

// Finds an FFmpeg program ("ffprobe", "ffmpeg"): the packaged resource
// directory, then the executable search path, then Homebrew's locations.
std::optional<QString> locate_binary(const QString& name);

// The resource directory of a packaged application (a macOS bundle's
// Contents/Resources, or an installed prefix's share/reelhome), or empty when
// the program runs from a build tree.
QString packaged_resource_directory();

// The places locate_binary looks in, so that the search can be run over a
// directory tree of one's choosing.
struct BinarySearchPlaces {
    QString resource_directory;          // empty: not packaged
    std::optional<QString> search_path;  // PATH; none: the system's default
    QStringList fixed_directories;       // Homebrew's bin directories
};

std::optional<QString> locate_binary_in(const QString& name, const BinarySearchPlaces& places);

// The resource directory that belongs to an executable in `executable_dir`,
// or empty when that directory is not part of an installed application.
QString resource_directory_for(const QString& executable_dir);

}  // namespace reelhome
