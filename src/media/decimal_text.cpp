#include "media/decimal_text.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace reelhome {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `text` is well formed as `form` asks; the stream below would
// otherwise accept a leading '+', spaces or a trailing point's neighbours
// that from_chars refuses.
bool well_formed(std::string_view text, DecimalForm form)
{
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E') && form == DecimalForm::scientific_ok) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    return i == text.size();
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text, DecimalForm form)
{
    if (!well_formed(text, form))
        return std::nullopt;
    // The classic locale's stream reads through strtod in the "C" locale on
    // both libstdc++ and libc++: correctly rounded, '.' whatever Qt set.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string format_fixed(double value, int decimals)
{
    // Fixed notation through the classic locale is printf's "%.*f" in the
    // "C" locale, which rounds the exact binary value, ties to even.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

}  // namespace reelhome
