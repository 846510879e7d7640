/*
 * Gathers bytes in _pending across feed calls and decodes them only when a line ends, so a
 * multibyte character split between two reads still comes out whole.
 */
#include "transcoder/line_splitter.h"

namespace reelhome {

namespace {

QString without_trailing_whitespace(const QString& text)
{
    auto end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

}  // namespace

void LineSplitter::_emit_line(std::vector<QString>& out)
{
    out.push_back(without_trailing_whitespace(QString::fromLocal8Bit(_pending)));
    _pending.clear();
}

std::vector<QString> LineSplitter::feed(std::string_view bytes)
{
    std::vector<QString> out;
    for (char c : bytes) {
        // With "a\r" in one read and "\nb" in the next, the CR emits "a" and this skips the LF, so
        // no empty line appears between them.
        if (c == '\n' && _after_cr) {
            _after_cr = false;  // second half of a CRLF already ended the line
            continue;
        }
        _after_cr = c == '\r';
        if (c == '\n' || c == '\r')
            _emit_line(out);
        else
            _pending.append(c);
    }
    return out;
}

std::vector<QString> LineSplitter::finish()
{
    std::vector<QString> out;
    if (!_pending.isEmpty())
        _emit_line(out);
    _after_cr = false;
    return out;
}

}  // namespace reelhome
