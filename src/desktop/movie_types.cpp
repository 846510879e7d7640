#include "desktop/movie_types.h"

namespace reelhome {

QStringList movie_mime_types()
{
    // Kept in one place, the top-level CMakeLists.txt, for the program and
    // its desktop files alike.
    return QStringLiteral(REELHOME_MOVIE_MIME_TYPES).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace reelhome
