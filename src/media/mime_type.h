#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// The MIME type that a file's name implies by its extension alone, or
// nothing when the name says nothing (unknown extension, or only the
// catch-all application/octet-stream).
std::optional<QString> mime_type_for_name(const QString& name);

}  // namespace reelhome
