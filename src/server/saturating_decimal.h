#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace reelhome {

// The value of a run of ASCII digits. A number too big for 64 bits becomes
// the largest value instead of wrapping, so a huge byte position or version
// still compares as huge. Nothing when the run is empty or holds a non-digit.
inline std::optional<std::uint64_t> saturating_decimal(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Saturated, the rest of the run must still be digits.
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    return value;
}

}  // namespace reelhome
