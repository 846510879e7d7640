#pragma once

#include <QString>

#include <QByteArray>

#include <string_view>
#include <vector>

namespace reelhome {

// Cuts a byte stream into text lines ending at LF, CR or CRLF, also when a
// CRLF is split between two reads. Each line is decoded in the system's
// encoding (bytes that do not decode become U+FFFD) with trailing whitespace
// removed.
class LineSplitter {
public:
    std::vector<QString> feed(std::string_view bytes);
    // The unterminated rest, if any, once the stream has ended.
    std::vector<QString> finish();

private:
    void _emit_line(std::vector<QString>& out);

    QByteArray _pending;
    bool _after_cr = false;
};

}  // namespace reelhome
