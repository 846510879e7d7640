#include "server/byte_range.h"

#include "server/saturating_decimal.h"

#include <limits>

namespace reelhome {
namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view take_digits(std::string_view& text)
{
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n]))
        ++n;
    const auto run = text.substr(0, n);
    text.remove_prefix(n);
    return run;
}

}  // namespace

std::optional<ByteRange> parse_range_header(std::optional<std::string_view> value, std::uint64_t file_size)
{
    if (!value || value->empty())
        return std::nullopt;

    // A value of blanks alone becomes empty here and fails the unit check, so it is an error and
    // not "no range".
    std::string_view rest = trimmed(*value);
    constexpr std::string_view unit = "bytes=";
    if (rest.substr(0, unit.size()) != unit)
        throw RangeFormatError("Unsupported Range header");
    rest.remove_prefix(unit.size());
    const auto first_run = take_digits(rest);
    if (rest.empty() || rest.front() != '-')
        throw RangeFormatError("Unsupported Range header");
    rest.remove_prefix(1);
    const auto last_run = take_digits(rest);
    // A list such as "bytes=0-1,5-9" stops here with ",5-9" left over.
    if (!rest.empty())
        throw RangeFormatError("Unsupported Range header");

    if (first_run.empty() && last_run.empty())
        throw RangeFormatError("Empty Range header");

    if (first_run.empty()) {
        const std::uint64_t suffix = *saturating_decimal(last_run);
        if (suffix == 0)
            throw RangeFormatError("Invalid suffix range");
        if (file_size == 0)
            // "The last N bytes" of nothing is no byte at all; the caller
            // answers this like any range outside the file.
            throw RangeOutsideFileError("Range outside file");
        // For 1000 bytes, "bytes=-200" gives 800 to 999; "bytes=-5000" asks for more than there is
        // and gives 0 to 999.
        const std::uint64_t first = suffix >= file_size ? 0 : file_size - suffix;
        return ByteRange{first, file_size - 1};
    }

    const std::uint64_t first = *saturating_decimal(first_run);
    const std::uint64_t last = last_run.empty() ? saturated : *saturating_decimal(last_run);
    // An empty file always fails here, so file_size - 1 below cannot wrap. "bytes=500-" of 1000
    // bytes passes with the saturated end, which is then cut to 999.
    if (first >= file_size || last < first)
        throw RangeOutsideFileError("Range outside file");
    return ByteRange{first, std::min(last, file_size - 1)};
}

}  // namespace reelhome
