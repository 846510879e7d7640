#include "decimal_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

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

TEST(DecimalText, IgnoresTheProcessLocale)
{
    // Qt sets the person's locale at start; one with a decimal comma must
    // change nothing (skipped where the machine has none installed).
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(parse_decimal("754.25", DecimalForm::fixed), 754.25);
    EXPECT_EQ(format_fixed(754.25, 3), "754.250");
    std::setlocale(LC_ALL, "C");
    if (german == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale here; the classic locale was used either way";
}

}  // namespace
}  // namespace reelhome
