#include "media/mime_type.h"

#include <QMimeDatabase>

namespace reelhome {

std::optional<QString> mime_type_for_name(const QString& name)
{
    // By extension only: a whole-name pattern (such as "README*" or "core")
    // says nothing about a movie or a stream.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

}  // namespace reelhome
