/*
 * Lower-cases a stream's tag and compares it with the two-letter code and both three-letter codes
 * that Qt knows for a language, so "de", "GER" and "deu" all match German.
 */
#include "media/language_tag.h"

namespace reelhome {

bool language_tag_matches(const QString& tag, QLocale::Language language)
{
    // These two values name no particular language.
    if (tag.isEmpty() || language == QLocale::AnyLanguage || language == QLocale::C)
        return false;
    const QString lowered = tag.toLower();
    for (QLocale::LanguageCodeTypes type :
         {QLocale::LanguageCodeTypes(QLocale::ISO639Part1), QLocale::LanguageCodeTypes(QLocale::ISO639Part2B),
          QLocale::LanguageCodeTypes(QLocale::ISO639Part2T)}) {
        const QString code = QLocale::languageToCode(language, type);
        if (!code.isEmpty() && code == lowered)
            return true;
    }
    return false;
}

}  // namespace reelhome
