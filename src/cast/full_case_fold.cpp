/*
 * Turns text into a form in which strings that differ only in case come out as equal code point
 * sequences. Each code point is first looked up in a sorted table of foldings that grow to two or
 * three code points; a miss goes to Qt's one-to-one folding. The two sources have to be asked in
 * that order, because Qt also gives an answer for code points in the table, only a shorter one.
 * Nothing is normalised, so a precomposed é and an e followed by a combining accent stay
 * different.
 */
#include "cast/full_case_fold.h"

#include <QList>

#include <algorithm>
#include <iterator>

namespace reelhome {

namespace {

// One table row. Rows must stay in ascending order of code_point without duplicates, since the
// lookup is a binary search and would silently miss a row that is out of place.
struct MultiFold {
    char32_t code_point;
    // Zero-terminated, so the length needs no field of its own. The text is appended as it stands
    // and not folded again, so it must already be fully folded.
    const char32_t* folded;
};

// Every code point whose full case folding is longer than one code point
// (Unicode 14). All other code points fold to one code point, which Qt's
// simple folding already gives.
constexpr MultiFold multi_folds[] = {
    {0x00DF, U"\U00000073\U00000073"},           {0x0130, U"\U00000069\U00000307"},
    {0x0149, U"\U000002BC\U0000006E"},           {0x01F0, U"\U0000006A\U0000030C"},
    {0x0390, U"\U000003B9\U00000308\U00000301"}, {0x03B0, U"\U000003C5\U00000308\U00000301"},
    {0x0587, U"\U00000565\U00000582"},           {0x1E96, U"\U00000068\U00000331"},
    {0x1E97, U"\U00000074\U00000308"},           {0x1E98, U"\U00000077\U0000030A"},
    {0x1E99, U"\U00000079\U0000030A"},           {0x1E9A, U"\U00000061\U000002BE"},
    {0x1E9E, U"\U00000073\U00000073"},           {0x1F50, U"\U000003C5\U00000313"},
    {0x1F52, U"\U000003C5\U00000313\U00000300"}, {0x1F54, U"\U000003C5\U00000313\U00000301"},
    {0x1F56, U"\U000003C5\U00000313\U00000342"}, {0x1F80, U"\U00001F00\U000003B9"},
    {0x1F81, U"\U00001F01\U000003B9"},           {0x1F82, U"\U00001F02\U000003B9"},
    {0x1F83, U"\U00001F03\U000003B9"},           {0x1F84, U"\U00001F04\U000003B9"},
    {0x1F85, U"\U00001F05\U000003B9"},           {0x1F86, U"\U00001F06\U000003B9"},
    {0x1F87, U"\U00001F07\U000003B9"},           {0x1F88, U"\U00001F00\U000003B9"},
    {0x1F89, U"\U00001F01\U000003B9"},           {0x1F8A, U"\U00001F02\U000003B9"},
    {0x1F8B, U"\U00001F03\U000003B9"},           {0x1F8C, U"\U00001F04\U000003B9"},
    {0x1F8D, U"\U00001F05\U000003B9"},           {0x1F8E, U"\U00001F06\U000003B9"},
    {0x1F8F, U"\U00001F07\U000003B9"},           {0x1F90, U"\U00001F20\U000003B9"},
    {0x1F91, U"\U00001F21\U000003B9"},           {0x1F92, U"\U00001F22\U000003B9"},
    {0x1F93, U"\U00001F23\U000003B9"},           {0x1F94, U"\U00001F24\U000003B9"},
    {0x1F95, U"\U00001F25\U000003B9"},           {0x1F96, U"\U00001F26\U000003B9"},
    {0x1F97, U"\U00001F27\U000003B9"},           {0x1F98, U"\U00001F20\U000003B9"},
    {0x1F99, U"\U00001F21\U000003B9"},           {0x1F9A, U"\U00001F22\U000003B9"},
    {0x1F9B, U"\U00001F23\U000003B9"},           {0x1F9C, U"\U00001F24\U000003B9"},
    {0x1F9D, U"\U00001F25\U000003B9"},           {0x1F9E, U"\U00001F26\U000003B9"},
    {0x1F9F, U"\U00001F27\U000003B9"},           {0x1FA0, U"\U00001F60\U000003B9"},
    {0x1FA1, U"\U00001F61\U000003B9"},           {0x1FA2, U"\U00001F62\U000003B9"},
    {0x1FA3, U"\U00001F63\U000003B9"},           {0x1FA4, U"\U00001F64\U000003B9"},
    {0x1FA5, U"\U00001F65\U000003B9"},           {0x1FA6, U"\U00001F66\U000003B9"},
    {0x1FA7, U"\U00001F67\U000003B9"},           {0x1FA8, U"\U00001F60\U000003B9"},
    {0x1FA9, U"\U00001F61\U000003B9"},           {0x1FAA, U"\U00001F62\U000003B9"},
    {0x1FAB, U"\U00001F63\U000003B9"},           {0x1FAC, U"\U00001F64\U000003B9"},
    {0x1FAD, U"\U00001F65\U000003B9"},           {0x1FAE, U"\U00001F66\U000003B9"},
    {0x1FAF, U"\U00001F67\U000003B9"},           {0x1FB2, U"\U00001F70\U000003B9"},
    {0x1FB3, U"\U000003B1\U000003B9"},           {0x1FB4, U"\U000003AC\U000003B9"},
    {0x1FB6, U"\U000003B1\U00000342"},           {0x1FB7, U"\U000003B1\U00000342\U000003B9"},
    {0x1FBC, U"\U000003B1\U000003B9"},           {0x1FC2, U"\U00001F74\U000003B9"},
    {0x1FC3, U"\U000003B7\U000003B9"},           {0x1FC4, U"\U000003AE\U000003B9"},
    {0x1FC6, U"\U000003B7\U00000342"},           {0x1FC7, U"\U000003B7\U00000342\U000003B9"},
    {0x1FCC, U"\U000003B7\U000003B9"},           {0x1FD2, U"\U000003B9\U00000308\U00000300"},
    {0x1FD3, U"\U000003B9\U00000308\U00000301"}, {0x1FD6, U"\U000003B9\U00000342"},
    {0x1FD7, U"\U000003B9\U00000308\U00000342"}, {0x1FE2, U"\U000003C5\U00000308\U00000300"},
    {0x1FE3, U"\U000003C5\U00000308\U00000301"}, {0x1FE4, U"\U000003C1\U00000313"},
    {0x1FE6, U"\U000003C5\U00000342"},           {0x1FE7, U"\U000003C5\U00000308\U00000342"},
    {0x1FF2, U"\U00001F7C\U000003B9"},           {0x1FF3, U"\U000003C9\U000003B9"},
    {0x1FF4, U"\U000003CE\U000003B9"},           {0x1FF6, U"\U000003C9\U00000342"},
    {0x1FF7, U"\U000003C9\U00000342\U000003B9"}, {0x1FFC, U"\U000003C9\U000003B9"},
    {0xFB00, U"\U00000066\U00000066"},           {0xFB01, U"\U00000066\U00000069"},
    {0xFB02, U"\U00000066\U0000006C"},           {0xFB03, U"\U00000066\U00000066\U00000069"},
    {0xFB04, U"\U00000066\U00000066\U0000006C"}, {0xFB05, U"\U00000073\U00000074"},
    {0xFB06, U"\U00000073\U00000074"},           {0xFB13, U"\U00000574\U00000576"},
    {0xFB14, U"\U00000574\U00000565"},           {0xFB15, U"\U00000574\U0000056B"},
    {0xFB16, U"\U0000057E\U00000576"},           {0xFB17, U"\U00000574\U0000056D"},
};

}  // namespace

// Works in one pass without context: the result for a code point never depends on its neighbours.
// Empty text gives an empty string.
std::u32string full_case_fold(const QString& text)
{
    std::u32string out;
    // Only a first guess, counted in UTF-16 units: "Straße" has 6 but folds to the 7 code points
    // of "strasse", while a surrogate pair takes 2 units and becomes one code point. The string
    // still grows when needed.
    out.reserve(static_cast<std::size_t>(text.size()));
    // Decoding to UCS-4 first joins surrogate pairs, so letters beyond U+FFFF are folded whole.
    for (char32_t cp : text.toUcs4()) {
        // Finds the first row whose code point is not below cp, which need not be a match: for
        // U+0061 it is the row of U+00DF, and for U+FB18 it is the end of the table.
        const auto it = std::lower_bound(std::begin(multi_folds), std::end(multi_folds), cp,
                                         [](const MultiFold& f, char32_t c) { return f.code_point < c; });
        // The end test must come first, as the end iterator may not be dereferenced. U+1E9E shows
        // why a table hit wins: simple folding would give ß, which would not equal the "ss" that ß
        // itself folds to here.
        if (it != std::end(multi_folds) && it->code_point == cp)
            out += it->folded;
        else
            out += static_cast<char32_t>(QChar::toCaseFolded(cp));
    }
    return out;
}

}  // namespace reelhome
