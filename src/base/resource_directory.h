#pragma once

#include <QString>

namespace reelhome {

// The resource directory of a packaged application (a macOS bundle's
// Contents/Resources, or an installed prefix's share/reelhome), or empty when
// the program runs from a build tree. Bundled FFmpeg programs and the
// window's assets are both looked up here.
QString packaged_resource_directory();

// The resource directory that belongs to an executable in `executable_dir`,
// or empty when that directory is not part of an installed application.
QString resource_directory_for(const QString& executable_dir);

}  // namespace reelhome
