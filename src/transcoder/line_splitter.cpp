#include "line_splitter.h"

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

void LineSplitter::emit_line(std::vector<QString>& out)
{
    out.push_back(without_trailing_whitespace(QString::fromLocal8Bit(pending_)));
    pending_.clear();
}

std::vector<QString> LineSplitter::feed(std::string_view bytes)
{
    std::vector<QString> out;
    for (char c : bytes) {
        if (c == '\n' && after_cr_) {
            after_cr_ = false;  // second half of a CRLF already ended the line
            continue;
        }
        after_cr_ = c == '\r';
        if (c == '\n' || c == '\r')
            emit_line(out);
        else
            pending_.append(c);
    }
    return out;
}

std::vector<QString> LineSplitter::finish()
{
    std::vector<QString> out;
    if (!pending_.isEmpty())
        emit_line(out);
    after_cr_ = false;
    return out;
}

}  // namespace reelhome
