#include "media/decimal_text.h"

#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>

namespace reelhome {
namespace {

TEST(DecimalText, ParsesOnlyWhatFromCharsWould)
{
    const struct {
        const char* text;
        DecimalForm form;
        std::optional<double> value;
    } cases[] = {
        {"5.000000", DecimalForm::fixed, 5.0},
        {"-0.5", DecimalForm::fixed, -0.5},
        {"7.", DecimalForm::fixed, 7.0},
        {".25", DecimalForm::fixed, 0.25},
        {"0.1", DecimalForm::fixed, 0.1},  // the nearest double, as the compiler reads it
        {"1e3", DecimalForm::scientific_ok, 1000.0},
        {"2.5E-1", DecimalForm::scientific_ok, 0.25},
        {"1e3", DecimalForm::fixed, std::nullopt},
        {"1e", DecimalForm::scientific_ok, std::nullopt},
        {"", DecimalForm::fixed, std::nullopt},
        {".", DecimalForm::fixed, std::nullopt},
        {"+1", DecimalForm::fixed, std::nullopt},
        {" 1", DecimalForm::fixed, std::nullopt},
        {"1 ", DecimalForm::fixed, std::nullopt},
        {"1,5", DecimalForm::fixed, std::nullopt},
        {"inf", DecimalForm::scientific_ok, std::nullopt},
        {"nan", DecimalForm::scientific_ok, std::nullopt},
        {"0x10", DecimalForm::scientific_ok, std::nullopt},
        {"1e999", DecimalForm::scientific_ok, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_decimal(c.text, c.form), c.value) << c.text;
}

// The exact binary value decides, ties go to the even digit, and there is
// never an exponent: what ffmpeg's -ss is given.
TEST(DecimalText, FormatsThreeDecimalsFromTheExactBinaryValue)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {90.0, "90.000"},        {754.25, "754.250"},
        {0.0004, "0.000"},       {0.0625, "0.062"},                     // exact binary tie: to the even digit
        {0.1875, "0.188"},                                              // exact binary tie: to the even digit
        {1.0625, "1.062"},       {0.0005, "0.001"},                     // stored slightly above the tie
        {2.0005, "2.001"},                                              // likewise
        {5999.9996, "6000.000"}, {1e21, "1000000000000000000000.000"},  // never an exponent
        {-1.5, "-1.500"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_fixed(c.value, 3), c.text) << c.value;
}

// A decimal comma and grouping as a German locale would have them, made
// here so that no installed locale is needed.
struct GermanPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(DecimalText, IgnoresTheProgramsLocale)
{
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GermanPunctuation));
    const std::optional<double> read = parse_decimal("754.25", DecimalForm::fixed);
    const std::string written = format_fixed(1754.25, 3);
    std::locale::global(saved);
    EXPECT_EQ(read, 754.25);
    EXPECT_EQ(written, "1754.250");
}

}  // namespace
}  // namespace reelhome
