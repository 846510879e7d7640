#pragma once

#include <QString>
#include <QStringList>

namespace reelhome {

// The MIME types of the movies Reelhome offers to open, the same list the
// desktop entry and the macOS bundle declare.
QStringList movie_mime_types();

}  // namespace reelhome
