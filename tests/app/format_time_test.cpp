/*
 * Runs format_time over a table of seconds and expected texts: -4 is shown as "0:00", and 3725.5
 * as "1:02:05", its half second dropped.
 */
#include "app/format_time.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

TEST(FormatTime, TruncatesAndSwitchesToHoursAtOneHour)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},       {-4, "0:00"},        {59.9, "0:59"},      {61, "1:01"},          {3599, "59:59"},
        {3600, "1:00:00"}, {3725.5, "1:02:05"}, {36000, "10:00:00"}, {360000, "100:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_time(Seconds(c.seconds)), QString::fromUtf8(c.text)) << c.seconds;
}

}  // namespace
}  // namespace reelhome
