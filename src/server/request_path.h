#pragma once

#include <QString>

#include <string_view>

namespace reelhome {

// The path that routing works on, from a raw request target read one byte
// per character: the path of an absolute-form target, without query,
// fragment or the ";" parameters of its last segment, percent-escapes
// decoded as UTF-8 (invalid sequences become U+FFFD). "+" stays "+" and
// "." or ".." segments are kept: containment is checked on resolved paths.
QString decode_request_path(std::string_view target);

}  // namespace reelhome
