#pragma once

#include <QString>

namespace reelhome {

// Throws std::runtime_error naming the file and the reason when `path` is
// not a regular, non-empty file that this process can read. A movie the TV
// cannot fetch would otherwise only show up as a blank screen on the TV.
void check_movie_file(const QString& path);

}  // namespace reelhome
