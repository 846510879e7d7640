/*
 * Takes a cue timing line apart by walking a Cursor over it from left to right. Each matcher notes
 * the position before a piece, lets the cursor step over it and slices out the text between, so
 * digits come back as written, not as numbers. The first piece that does not fit ends the match
 * with nullopt. Whatever follows the last millisecond digit is returned unread as the settings.
 */
#include "media/timing_line.h"

#include "media/unicode_text.h"

#include <string>

namespace reelhome {

int unicode_digit_value(char32_t c)
{
    // Digits that are not decimal, such as superscript two (category No), give -1 here;
    // Arabic-Indic three, U+0663, gives 3.
    if (QChar::category(c) != QChar::Number_DecimalDigit)
        return -1;
    return QChar::digitValue(c);
}

namespace {

// A position in a line held as code points, so that digits outside the
// Basic Multilingual Plane count as one character.
class Cursor {
public:
    explicit Cursor(const QString& line) : _text(line.toStdU32String()) {}

    std::size_t position() const { return _position; }
    void rewind(std::size_t position) { _position = position; }
    bool at_end() const { return _position == _text.size(); }

    // On failure the cursor stays behind the digits that did match: digits(2) on "1:" returns
    // false one place further on. A caller that wants to try something else must rewind first.
    bool digits(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (_position >= _text.size() || unicode_digit_value(_text[_position]) < 0)
                return false;
            ++_position;
        }
        return true;
    }
    bool literal(char32_t c)
    {
        if (_position >= _text.size() || _text[_position] != c)
            return false;
        ++_position;
        return true;
    }
    // literal does not move on a mismatch, so b is tried at the same place as a.
    bool one_of(char32_t a, char32_t b) { return literal(a) || literal(b); }
    void skip_whitespace()
    {
        // The range test must come before the cast, which keeps only 16 bits: U+10020 would
        // otherwise turn into U+0020 and pass for a space.
        while (_position < _text.size() && _text[_position] <= 0xFFFF &&
               is_unicode_whitespace(QChar(static_cast<char16_t>(_text[_position]))))
            ++_position;
    }
    bool arrow()
    {
        skip_whitespace();
        if (!(literal(U'-') && literal(U'-') && literal(U'>')))
            return false;
        skip_whitespace();
        return true;
    }
    QString slice(std::size_t from, std::size_t to) const
    {
        return QString::fromStdU32String(_text.substr(from, to - from));
    }
    QString rest() const { return slice(_position, _text.size()); }

    // 1 or 2 digits; two when two are there, since one digit must then be
    // followed by ":".
    bool hour_digits()
    {
        if (!digits(1))
            return false;
        std::size_t after_one = _position;
        if (!digits(1))
            rewind(after_one);
        return true;
    }

    // H:MM:SS or HH:MM:SS
    bool srt_clock() { return hour_digits() && literal(U':') && digits(2) && literal(U':') && digits(2); }

    // Optional "H:" or "HH:", then MM:SS.mmm. At most one of the two forms
    // can match at a position, so trying the longer first is exact.
    bool vtt_timestamp()
    {
        const std::size_t start = _position;
        if (hour_digits() && literal(U':') && digits(2) && literal(U':') && digits(2) && literal(U'.') && digits(3))
            return true;
        // "01:02.500" shows the need: the long form takes 01 as hours and 02 as minutes, then
        // meets "." where ":" must be. Back at the start, the short form reads 01 as minutes and
        // 02.500 as seconds.
        rewind(start);
        return digits(2) && literal(U':') && digits(2) && literal(U'.') && digits(3);
    }

private:
    std::u32string _text;
    std::size_t _position = 0;
};

}  // namespace

// "00:01:02,500 --> 00:01:04.000 align:start" gives "00:01:02", "500", "00:01:04", "000" and "
// align:start", its leading space kept. Each end may use a comma or a point, whatever the other
// uses.
std::optional<SrtTiming> match_srt_timing(const QString& line)
{
    Cursor cursor(line);
    SrtTiming timing;
    std::size_t from = cursor.position();
    if (!cursor.srt_clock())
        return std::nullopt;
    timing.start = cursor.slice(from, cursor.position());
    if (!cursor.one_of(U',', U'.'))
        return std::nullopt;
    from = cursor.position();
    if (!cursor.digits(3))
        return std::nullopt;
    timing.start_ms = cursor.slice(from, cursor.position());
    if (!cursor.arrow())
        return std::nullopt;
    from = cursor.position();
    if (!cursor.srt_clock())
        return std::nullopt;
    timing.end = cursor.slice(from, cursor.position());
    if (!cursor.one_of(U',', U'.'))
        return std::nullopt;
    from = cursor.position();
    if (!cursor.digits(3))
        return std::nullopt;
    timing.end_ms = cursor.slice(from, cursor.position());
    timing.settings = cursor.rest();
    return timing;
}

std::optional<VttTiming> match_vtt_timing(const QString& line)
{
    Cursor cursor(line);
    VttTiming timing;
    std::size_t from = cursor.position();
    if (!cursor.vtt_timestamp())
        return std::nullopt;
    // Unlike the SRT pieces, this one holds the milliseconds too, point included.
    timing.start = cursor.slice(from, cursor.position());
    if (!cursor.arrow())
        return std::nullopt;
    from = cursor.position();
    if (!cursor.vtt_timestamp())
        return std::nullopt;
    timing.end = cursor.slice(from, cursor.position());
    timing.settings = cursor.rest();
    return timing;
}

}  // namespace reelhome
