/*
 * Checks how LineSplitter cuts raw reads into lines and how LogBuffer limits the number it keeps.
 * The split helper feeds the reads in order and then calls finish, which hands out a last line
 * that has no ending. The buffer is filled with numbered lines, so their text shows which ones
 * were dropped.
 */
#include "transcoder/line_splitter.h"
#include "transcoder/log_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelhome {
namespace {

std::vector<QString> split(const std::vector<std::string>& reads)
{
    // One splitter serves all reads, since a CRLF or a UTF-8 character begun in one read may be
    // completed by the next.
    LineSplitter splitter;
    std::vector<QString> lines;
    for (const auto& read : reads)
        for (auto& line : splitter.feed(read))
            lines.push_back(line);
    for (auto& line : splitter.finish())
        lines.push_back(line);
    return lines;
}

TEST(LineSplitter, EndsLinesAtLfCrAndCrlfAndStripsTrailingWhitespace)
{
    const struct {
        std::vector<std::string> reads;
        std::vector<QString> lines;
    } cases[] = {
        {{"a\nb\rc\r\nd"}, {"a", "b", "c", "d"}},
        {{"a\r", "\nb\n"}, {"a", "b"}},  // CRLF split between reads
        {{"a\r", "\r\n"}, {"a", ""}},    // CR CR LF: one empty line
        {{"\n\n"}, {"", ""}},
        {{"warn  \t\n", "  indented \n"}, {"warn", "  indented"}},
        {{"no end"}, {"no end"}},
        {{""}, {}},
        {{"caf\xc3", "\xa9\n"}, {"café"}},  // UTF-8 split between reads
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.reads), c.lines) << c.reads.front();
}

TEST(LineSplitter, UndecodableBytesDoNotStopTheLinesAfterThem)
{
    const auto lines = split({"bad \xff\xfe bytes\n", "next\n"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].startsWith("bad "));
    EXPECT_TRUE(lines[0].endsWith(" bytes"));
    EXPECT_EQ(lines[1], "next");
}

TEST(LogBuffer, TrimsTheOldestFiftyOnceOverAHundred)
{
    LogBuffer buffer;
    for (int i = 1; i <= 100; ++i)
        buffer.append(QString::number(i));
    EXPECT_EQ(buffer.lines().size(), 100u);
    // The 101st line goes over the limit and the oldest 50 go, leaving 51 to 101; the last ten of
    // those begin at 92.
    buffer.append("101");
    const auto lines = buffer.lines();
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines.front(), "51");
    EXPECT_EQ(lines.back(), "101");

    const auto last = buffer.last(10);
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last.front(), "92");
    EXPECT_EQ(buffer.last(500).size(), 51u);
}

}  // namespace
}  // namespace reelhome
