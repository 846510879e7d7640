#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace reelhome {

// Text helpers for subtitle files, where "whitespace", "line break" and
// "digit" follow Unicode rather than ASCII.

// General category Zs, or bidirectional class WS, B or S.
bool is_unicode_whitespace(QChar c);
QString strip_leading_whitespace(const QString& text);
QString strip_trailing_whitespace(const QString& text);
QString strip_whitespace(const QString& text);

// Breaks at LF, VT, FF, U+001C..U+001E, NEL, U+2028 and U+2029 (and CR,
// which never survives reading); a break at the very end adds no empty line.
QStringList split_lines(const QString& text);

// UTF-8 to text: a leading byte-order mark is dropped and each maximal
// ill-formed subsequence becomes one U+FFFD, so decoding never fails.
QString decode_utf8_lossy(const QByteArray& bytes);

// CR LF pairs and lone CRs become LF.
QString normalize_line_ends(const QString& text);

}  // namespace reelhome
