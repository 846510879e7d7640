#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// Finds an FFmpeg program ("ffprobe", "ffmpeg"): the packaged resource
// directory, then the executable search path, then Homebrew's locations.
std::optional<QString> locate_binary(const QString& name);

// The resource directory of a packaged application (a macOS bundle's
// Contents/Resources, or an installed prefix's share/reelhome), or empty when
// the program runs from a build tree.
QString packaged_resource_directory();

}  // namespace reelhome
