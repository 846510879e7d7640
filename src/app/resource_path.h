#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// Where the program's assets live: the packaged resource directory when the
// program runs from a macOS bundle or an installed prefix, else the copy
// compiled into the program (":/reelhome", holding assets/ as the project
// root does).
QString resource_root();

// `relative_path` (forward slashes) under the resource root. Nothing checks
// that the file exists.
QString resource_path(const QString& relative_path);

// Tests point the root at a folder of their own (for example one without the
// icon); std::nullopt restores the normal lookup. The program never calls it.
void set_resource_root_override(std::optional<QString> root);

}  // namespace reelhome
