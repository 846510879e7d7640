#include "server/request_path.h"

#include <string>

namespace reelhome {
namespace {

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// "scheme://authority/path" → "/path"; anything else is returned as it is.
std::string_view without_scheme_and_authority(std::string_view target)
{
    const auto colon = target.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return target;
    const char first = target.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return target;
    for (std::size_t i = 0; i < colon; ++i)
        if (!is_scheme_char(target[i]))
            return target;
    const auto authority_start = colon + 3;
    const auto path_start = target.find_first_of("/?#", authority_start);
    if (path_start == std::string_view::npos)
        return {};
    return target.substr(path_start);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Escaped bytes gather in one run before UTF-8 decoding, since a character may span several
// escapes: "%C3%A9" becomes one "é", while decoding each byte alone would give two U+FFFD.
QString percent_decoded(std::string_view path)
{
    QString decoded;
    decoded.reserve(static_cast<qsizetype>(path.size()));
    std::string ascii_run;  // ASCII text with its escapes turned into bytes
    const auto flush = [&] {
        if (!ascii_run.empty()) {
            decoded += QString::fromUtf8(ascii_run.data(), static_cast<qsizetype>(ascii_run.size()));
            ascii_run.clear();
        }
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte >= 0x80) {
            flush();
            decoded += QChar(static_cast<char16_t>(byte));  // ISO-8859-1
            continue;
        }
        // A "%" without two hex digits after it is kept as a literal character.
        if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
            ascii_run += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
            continue;
        }
        ascii_run += path[i];
    }
    flush();
    return decoded;
}

}  // namespace

QString decode_request_path(std::string_view target)
{
    std::string_view path = without_scheme_and_authority(target);
    path = path.substr(0, path.find_first_of("?#"));
    const auto last_slash = path.rfind('/');
    // Searching from the last slash leaves a ";" in earlier segments alone.
    const auto params = path.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
    path = path.substr(0, params);
    return percent_decoded(path);
}

}  // namespace reelhome
