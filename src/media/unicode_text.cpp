/*
 * Decodes UTF-8 bytes into text, and trims, splits and evens out text by Unicode's rules. Trimming
 * and splitting look at one UTF-16 unit at a time. That is enough because the whitespace and line
 * breaks they look for all lie in the Basic Multilingual Plane, so half a surrogate pair never
 * matches.
 */
#include "media/unicode_text.h"

namespace reelhome {

bool is_unicode_whitespace(QChar c)
{
    // Neither test is enough alone: a no-break space is a Separator_Space but has none of the
    // directions below, while tab and line feed are control characters that only their direction
    // gives away.
    if (c.category() == QChar::Separator_Space)
        return true;
    switch (c.direction()) {
        case QChar::DirWS:
        case QChar::DirB:
        case QChar::DirS:
            return true;
        default:
            return false;
    }
}

QString strip_leading_whitespace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && is_unicode_whitespace(text[start]))
        ++start;
    return text.mid(start);
}

QString strip_trailing_whitespace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && is_unicode_whitespace(text[end - 1]))
        --end;
    return text.left(end);
}

QString strip_whitespace(const QString& text)
{
    return strip_trailing_whitespace(strip_leading_whitespace(text));
}

namespace {

bool is_line_break(char16_t c)
{
    switch (c) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Empty lines between breaks are kept: "a\n\nb" gives "a", "" and "b". Empty text gives an empty
// list.
QStringList split_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char16_t c = text[i].unicode();
        if (!is_line_break(c))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one break; without this step "a\r\nb" would gain an empty line in the middle.
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

QString normalize_line_ends(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            result.append(u'\n');
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            result.append(text[i]);
        }
    }
    return result;
}

QString decode_utf8_lossy(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    // Enough for the whole result: no byte yields more than one UTF-16 unit, as four bytes make at
    // most a surrogate pair.
    text.reserve(size);
    qsizetype i = 0;
    // Only a mark at the very start is dropped; a later one is decoded like any other character.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        i = 3;

    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        // Allowed range of the second byte, which excludes overlong forms,
        // surrogates and values above U+10FFFF (Unicode's table 3-7).
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A continuation byte with no lead, or a byte that can never lead (C0, C1, F5 to FF),
            // is replaced on its own.
            text.append(QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        qsizetype next = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++next) {
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next >= size || data[next] < lo || data[next] > hi) {
                complete = false;
                break;
            }
            // Each further byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to
            // 0x20AC, the euro sign.
            code = (code << 6) | (data[next] & 0x3F);
        }
        if (!complete) {
            // The valid prefix read so far is one maximal subpart.
            text.append(QChar(QChar::ReplacementCharacter));
            // next stands on the byte that did not fit, which is read again as a possible lead: E2
            // 82 41 gives one U+FFFD and then "A". It is at least i + 1, so the loop always moves
            // on.
            i = next;
            continue;
        }
        // QChar holds 16 bits, so U+1F600 is stored as the pair D83D DE00.
        if (code >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(static_cast<char16_t>(code)));
        }
        i = next;
    }
    return text;
}

}  // namespace reelhome
