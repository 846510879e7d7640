#pragma once

#include <QLocale>
#include <QString>

namespace reelhome {

// True when a stream's language tag names `language`. Matroska writes ISO
// 639-2 bibliographic codes ("ger"), MP4 mostly terminology codes ("deu");
// some tools write two-letter codes. An empty tag matches nothing.
bool language_tag_matches(const QString& tag, QLocale::Language language);

}  // namespace reelhome
