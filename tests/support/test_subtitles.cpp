/*
 * Writes a fixed SRT file of two cues with CRLF line ends, replacing any earlier content, and
 * throws when the path cannot be opened.
 */
#include "support/test_subtitles.h"

#include <QFile>

#include <stdexcept>

namespace reelhome::testing {

void write_subtitles(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(
        "1\r\n00:00:01,000 --> 00:00:03,000\r\nOne\r\n\r\n"
        "2\r\n00:00:40,000 --> 00:00:45,000\r\nForty\r\n");
}

}  // namespace reelhome::testing
