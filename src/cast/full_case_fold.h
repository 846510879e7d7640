#pragma once

#include <QString>

#include <string>

namespace reelhome {

// Unicode full case folding (so "Straße" and "STRASSE" fold alike), as code
// points so that folded texts compare by code point, not by UTF-16 unit.
std::u32string full_case_fold(const QString& text);

}  // namespace reelhome
