/*
 * Runs parse_range_header over a table of header values and file sizes and checks which way each
 * call ends. A usable header gives an inclusive first and last byte, cut to the file; an absent or
 * empty one gives no range. Failures come as two exception types, one for a header that can't be
 * read and one for a range with no byte in the file. Each row names its expected ending, and the
 * test body switches on it to pick the check.
 */
#include "server/byte_range.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhome {
namespace {

enum class Outcome { range, none, format_failure, outside_file };

struct RangeCase {
    // No value means the request has no such header, which is a different input from an empty one
    // though both end in none.
    std::optional<std::string> value;
    std::uint64_t size;
    Outcome outcome;
    // Compared only for Outcome::range, as message is only for format_failure; the defaults let
    // other rows leave both out.
    ByteRange range{};
    std::string message{};
};

class ParseRangeHeader : public testing::TestWithParam<RangeCase> {};

TEST_P(ParseRangeHeader, GivesTheRangeOrTheFailureKind)
{
    const RangeCase& c = GetParam();
    // Both branches need the same type, hence the spelled-out optional. The view points into the
    // row, which outlives the call.
    const std::optional<std::string_view> value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    switch (c.outcome) {
        case Outcome::range:
            EXPECT_EQ(parse_range_header(value, c.size), c.range);
            break;
        case Outcome::none:
            EXPECT_EQ(parse_range_header(value, c.size), std::nullopt);
            break;
        case Outcome::format_failure:
            try {
                parse_range_header(value, c.size);
                // FAIL records the failure and returns; an exception of the other kind passes the
                // catch and fails the test as well.
                FAIL() << "no failure";
            } catch (const RangeFormatError& error) {
                // One side is a std::string, so this compares text; the outside_file case has two
                // C strings and needs EXPECT_STREQ.
                EXPECT_EQ(error.what(), c.message);
            }
            break;
        case Outcome::outside_file:
            try {
                parse_range_header(value, c.size);
                FAIL() << "no failure";
            } catch (const RangeOutsideFileError& error) {
                EXPECT_STREQ(error.what(), "Range outside file");
            }
            break;
    }
}

// Thirty digits are more than 64 bits can hold (about 1.8e19), so a parser that wrapped around
// would give a wrong small number.
const std::string huge = "123456789012345678901234567890";

// With 1000 bytes, 900-1200 is cut to 900-999, the suffix -100 starts at 1000 - 100 = 900, and
// -1200 asks for more than there is and starts at 0. A start of 1000 is one past the last byte.
// The reversed 500-400 counts as outside the file, not as a format failure. Blanks are accepted
// around the value but not within it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRangeHeader,
    testing::Values(RangeCase{std::nullopt, 1000, Outcome::none}, RangeCase{"", 1000, Outcome::none},
                    RangeCase{"bytes=0-", 1000, Outcome::range, {0, 999}},
                    RangeCase{"bytes=100-199", 1000, Outcome::range, {100, 199}},
                    RangeCase{"bytes=900-1200", 1000, Outcome::range, {900, 999}},
                    RangeCase{"bytes=999-999", 1000, Outcome::range, {999, 999}},
                    RangeCase{"bytes=-100", 1000, Outcome::range, {900, 999}},
                    RangeCase{"bytes=-1200", 1000, Outcome::range, {0, 999}},
                    RangeCase{" \tbytes=0-99\t ", 1000, Outcome::range, {0, 99}},
                    RangeCase{"bytes=0010-0019", 1000, Outcome::range, {10, 19}},
                    RangeCase{"bytes=0-" + huge, 1000, Outcome::range, {0, 999}},
                    RangeCase{"bytes=-" + huge, 1000, Outcome::range, {0, 999}},
                    RangeCase{"bytes=" + huge + "-", 1000, Outcome::outside_file},
                    RangeCase{"bytes=1000-", 1000, Outcome::outside_file},
                    RangeCase{"bytes=500-400", 1000, Outcome::outside_file},
                    RangeCase{"bytes=0-", 0, Outcome::outside_file},
                    // No byte is "the last N bytes" of an empty file.
                    RangeCase{"bytes=-5", 0, Outcome::outside_file},
                    RangeCase{"bytes=-0", 1000, Outcome::format_failure, {}, "Invalid suffix range"},
                    RangeCase{"bytes=-", 1000, Outcome::format_failure, {}, "Empty Range header"},
                    RangeCase{"bytes=0-1,5-6", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"Bytes=0-1", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"items=0-1", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"bytes= 0-1", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"bytes=0 -1", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"bytes=a-b", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"bytes=0", 1000, Outcome::format_failure, {}, "Unsupported Range header"},
                    RangeCase{"bytes=1-2-3", 1000, Outcome::format_failure, {}, "Unsupported Range header"}));

}  // namespace
}  // namespace reelhome
