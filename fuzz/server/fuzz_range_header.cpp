// Range header text (after an 8-byte file size) → parse_range_header: it
// either fails with one of its two kinds or gives a range inside the file.
#include "server/byte_range.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t file_size = 1000;
    if (size >= sizeof file_size) {
        std::memcpy(&file_size, data, sizeof file_size);
        data += sizeof file_size;
        size -= sizeof file_size;
    }
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    try {
        const auto range = reelhome::parse_range_header(value, file_size);
        if (range && (range->first > range->last || range->last >= file_size))
            std::abort();
        if (!range && !value.empty())
            std::abort();
    } catch (const reelhome::RangeFormatError&) {
    } catch (const reelhome::RangeOutsideFileError&) {
    }
    return 0;
}
