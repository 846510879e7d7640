#pragma once

#include <QByteArray>
#include <QString>

namespace reelhome {

// Subtitle files come in whatever encoding the tool that made them used.
// Reads them as:
// - UTF-16 (little or big endian) when they begin with its byte-order mark;
//   an unpaired surrogate or a stray last byte becomes U+FFFD;
// - UTF-8 when they begin with its byte-order mark (damaged sequences become
//   U+FFFD) or are valid UTF-8 throughout;
// - Windows-1252 otherwise, the usual encoding of Western subtitles that are
//   not Unicode; its five unassigned bytes become U+FFFD.
// The byte-order mark is not part of the text. Never fails.
QString decode_subtitle_text(const QByteArray& bytes);

bool is_valid_utf8(const QByteArray& bytes);

}  // namespace reelhome
