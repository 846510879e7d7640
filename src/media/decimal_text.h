#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelhome {

// Decimal numbers as ffprobe, subtitle files and ffmpeg's command line write
// them, whatever locale Qt has set: always '.', never ',', and correctly
// rounded both ways. Apple's libc++ has no floating-point from_chars and
// its to_chars needs macOS 13.3, so these stand in for both everywhere.
enum class DecimalForm {
    fixed,         // [-]digits[.digits]
    scientific_ok  // as fixed, optionally followed by e[+-]digits
};

// The value of the whole of `text`; none for anything else (a sign other
// than one leading '-', spaces, "inf", "nan", hex, out of range).
std::optional<double> parse_decimal(std::string_view text, DecimalForm form);

// `value` with exactly `decimals` digits after the point, never in
// exponent form, rounded from the exact binary value with ties to even.
std::string format_fixed(double value, int decimals);

}  // namespace reelhome
