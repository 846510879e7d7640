#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace reelhome {

// Both positions are 0-based and inclusive: first <= last < file size.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool operator==(const ByteRange&) const = default;
};

// A Range header that is not one "bytes=first-last" range. Both kinds of
// failure end in the same 416 answer; the kinds differ only for callers
// that want to tell them apart.
class RangeFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RangeOutsideFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An absent or empty value means "no range" (the whole file). Digit runs of
// any length are accepted; a number too large for 64 bits acts as one larger
// than any file.
std::optional<ByteRange> parse_range_header(std::optional<std::string_view> value, std::uint64_t file_size);

}  // namespace reelhome
