/*
 * Turns subtitle bytes of unknown encoding into text by trying the strongest evidence first: a
 * byte-order mark, then well-formed UTF-8, then Windows-1252, which accepts any bytes. The
 * validity check separates the last two, since accented text in a single-byte encoding seldom
 * forms correct UTF-8 sequences. Damaged input yields replacement characters instead of an error.
 */
#include "media/subtitle_encoding.h"

#include "media/unicode_text.h"

namespace reelhome {

namespace {

// Windows-1252's bytes 0x80 to 0x9F; the rest of the range above 0x7F is
// Latin-1, whose bytes equal their code points.
constexpr char16_t windows1252_high[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Maps each byte to one UTF-16 unit: 0x80 is looked up at index 0 and gives U+20AC, while 0xE9
// falls outside the table and becomes U+00E9.
QString decode_windows_1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x80 && value < 0xA0)
            text.append(QChar(windows1252_high[value - 0x80]));
        else
            text.append(QChar(static_cast<char16_t>(value)));
    }
    return text;
}

// `begin` is just past the byte-order mark.
QString decode_utf16(const QByteArray& bytes, qsizetype begin, bool big_endian)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Integer division leaves an odd last byte out of the loop: five bytes after the mark make two
    // units and one stray byte, handled at the end.
    const qsizetype units = (bytes.size() - begin) / 2;
    QString text;
    text.reserve(units + 1);
    auto unit_at = [&](qsizetype index) -> char16_t {
        const unsigned char first = data[begin + 2 * index];
        const unsigned char second = data[begin + 2 * index + 1];
        return big_endian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    };
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unit_at(i);
        // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the
        // very end falls to the replacement branch.
        if (QChar::isHighSurrogate(unit) && i + 1 < units && QChar::isLowSurrogate(unit_at(i + 1))) {
            text.append(QChar(unit));
            text.append(QChar(unit_at(++i)));
        } else if (QChar::isSurrogate(unit)) {
            text.append(QChar(QChar::ReplacementCharacter));
        } else {
            text.append(QChar(unit));
        }
    }
    if ((bytes.size() - begin) % 2 != 0)
        text.append(QChar(QChar::ReplacementCharacter));
    return text;
}

}  // namespace

// Empty input and plain ASCII count as valid. A Windows-1252 é (0xE9) followed by a space fails:
// 0xE9 announces three bytes, and 0x20 is below the 0x80 a second byte needs.
bool is_valid_utf8(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        // Second-byte limits exclude overlong forms, surrogates and values
        // above U+10FFFF (Unicode's table 3-7).
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid; this also keeps the reads below
        // inside the array.
        if (size - i < length)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char byte = data[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

QString decode_subtitle_text(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // 0xFF and 0xFE never occur in valid UTF-8, so testing for these marks first takes no valid
    // UTF-8 file away from the later branch.
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return decode_utf16(bytes, 2, false);
    if (bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return decode_utf16(bytes, 2, true);
    // A UTF-8 mark states the encoding; damage after it is damage, not a
    // sign of another encoding.
    const bool utf8_mark = bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    if (utf8_mark || is_valid_utf8(bytes))
        return decode_utf8_lossy(bytes);
    return decode_windows_1252(bytes);
}

}  // namespace reelhome
