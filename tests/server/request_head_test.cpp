/*
 * Checks the two steps of reading a request head. scan_request_head looks at the bytes received so
 * far and tells whether the head is complete, still arriving or over a limit. parse_request_head
 * takes a complete head and returns either a RequestHead or a RequestRejection with an HTTP
 * status. A table of heads covers the parser's verdicts, and single tests cover header lookup and
 * the scan.
 */
#include "server/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhome {
namespace {

struct HeadCase {
    std::string head;
    int status;  // 0: accepted
};

class ParseRequestHead : public testing::TestWithParam<HeadCase> {};

// Builds `count` header lines with distinct names, X-0 onwards. The blank line that ends a head is
// left to the caller.
std::string headers(std::size_t count)
{
    std::string lines;
    for (std::size_t i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": v\r\n";
    return lines;
}

TEST_P(ParseRequestHead, AcceptsOrRejectsWithTheRightStatus)
{
    const auto parsed = parse_request_head(GetParam().head);
    // get_if gives null when the head was accepted, which the next line turns into the 0 of the
    // table. The head is cut to 80 characters there to keep the message short for the oversized
    // cases.
    const auto* rejection = std::get_if<RequestRejection>(&parsed);
    EXPECT_EQ(rejection ? rejection->status : 0, GetParam().status) << GetParam().head.substr(0, 80);
}

// Bare LF line ends are accepted. Methods and the protocol name are matched by case, so "get"
// gives 501 and "http/1.1" gives 400. A well-formed version with another major number gives 505, a
// malformed one 400. The header count is tested on both sides of its limit: 100 lines pass, 101
// give 431.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRequestHead,
    testing::Values(HeadCase{"GET /media HTTP/1.1\r\nHost: x\r\n\r\n", 0}, HeadCase{"HEAD /media HTTP/1.0\r\n\r\n", 0},
                    HeadCase{"OPTIONS * HTTP/1.1\r\n\r\n", 0}, HeadCase{"GET /media HTTP/1.1\nHost: x\n\n", 0},
                    HeadCase{"GET /media HTTP/1.01\r\n\r\n", 0}, HeadCase{"GET /caf\xE9%20\x01 HTTP/1.1\r\n\r\n", 0},
                    HeadCase{"GET / HTTP/1.1\r\n" + headers(100) + "\r\n", 0},
                    HeadCase{"POST /media HTTP/1.1\r\nContent-Length: 3\r\n\r\n", 501},
                    HeadCase{"PUT /media HTTP/1.1\r\n\r\n", 501}, HeadCase{"get /media HTTP/1.1\r\n\r\n", 501},
                    HeadCase{"GET /media HTTP/2.0\r\n\r\n", 505}, HeadCase{"GET /media HTTP/10.1\r\n\r\n", 505},
                    HeadCase{"GET /media HTTP/1.x\r\n\r\n", 400}, HeadCase{"GET /media HTTP/1\r\n\r\n", 400},
                    HeadCase{"GET /media HTTPS/1.1\r\n\r\n", 400}, HeadCase{"GET /media http/1.1\r\n\r\n", 400},
                    HeadCase{"GET /media\r\n\r\n", 400}, HeadCase{"\r\n\r\n", 400},
                    HeadCase{"GET /me dia HTTP/1.1\r\n\r\n", 400}, HeadCase{"GET  /media HTTP/1.1\r\n\r\n", 400},
                    HeadCase{" GET /media HTTP/1.1\r\n\r\n", 400},
                    HeadCase{"GET /media HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
                    HeadCase{"GET /" + std::string(max_request_line_bytes, 'a') + " HTTP/1.1\r\n\r\n", 414},
                    HeadCase{"GET / HTTP/1.1\r\nX: " + std::string(max_header_line_bytes, 'a') + "\r\n\r\n", 431},
                    HeadCase{"GET / HTTP/1.1\r\n" + headers(101) + "\r\n", 431}));

TEST(ParseRequestHead, KeepsTargetAndFindsTheFirstHeaderOfANameInAnyCase)
{
    // The target keeps its escape and its query, as decoding is a separate step. Of the two range
    // headers, the first in the head wins whatever its case.
    const auto parsed = parse_request_head("GET /a%20b?x HTTP/1.1\r\nrange: bytes=1-2\r\nRange: bytes=3-4\r\n\r\n");
    const auto& request = std::get<RequestHead>(parsed);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/a%20b?x");
    EXPECT_EQ(request.header("RANGE"), "bytes=1-2");
    EXPECT_EQ(request.header("Host"), std::nullopt);
}

TEST(ScanRequestHead, FindsTheEndOfTheHeadOrALimitBeforeItArrives)
{
    using State = HeadScan::State;
    // Both lines are whole here, but the blank line that ends the head has not come yet.
    EXPECT_EQ(scan_request_head("GET / HTTP/1.1\r\nHost: x\r\n").state, State::incomplete);
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const HeadScan complete = scan_request_head(head + "body");
    EXPECT_EQ(complete.state, State::complete);
    // The size includes the blank line, so the four bytes of "body" begin right at head_size.
    EXPECT_EQ(complete.head_size, head.size());
    // Limits are seen while the line is still arriving, without waiting for its end.
    EXPECT_EQ(scan_request_head("GET /" + std::string(max_request_line_bytes + 10, 'a')).state,
              State::request_line_too_long);
    EXPECT_EQ(scan_request_head("GET / HTTP/1.1\r\nX: " + std::string(max_header_line_bytes + 10, 'a')).state,
              State::header_too_large);
    // Many short lines are also refused before the blank line arrives, in keeping with the 431 the
    // parser gives.
    EXPECT_EQ(scan_request_head("GET / HTTP/1.1\r\n" + headers(200)).state, State::header_too_large);
}

}  // namespace
}  // namespace reelhome
