/*
 * Checks through a table that decode_request_path reduces a request target to its decoded path.
 * Scheme, host, query, fragment and the parameters of the last segment go, while dot segments stay
 * as they are.
 */
#include "server/request_path.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhome {
namespace {

// `decoded` is a QString, which knows its length, so the case with a decoded NUL compares the
// characters after it too.
struct PathCase {
    std::string target;
    QString decoded;
};

class DecodeRequestPath : public testing::TestWithParam<PathCase> {};

TEST_P(DecodeRequestPath, KeepsOnlyThePathAndDecodesEscapes)
{
    EXPECT_EQ(decode_request_path(GetParam().target), GetParam().decoded) << GetParam().target;
}

// Parameters are cut from the last segment alone: "/a;b/c;d" gives "/a;b/c". A plus sign stays a
// plus, and an incomplete or non-hex escape is kept as text. Escaped bytes that are not valid
// UTF-8 become U+FFFD. One literal is split before its "a" because a hex escape would otherwise
// take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeRequestPath,
                         testing::Values(PathCase{"/media", "/media"}, PathCase{"/media?x=1", "/media"},
                                         PathCase{"/media#top", "/media"}, PathCase{"/media?x#y", "/media"},
                                         PathCase{"/%6Dedia", "/media"}, PathCase{"/MEDIA", "/MEDIA"},
                                         PathCase{"http://192.168.1.20:8000/media?x=1", "/media"},
                                         PathCase{"HTTP://host", ""}, PathCase{"/a;b/c;d", "/a;b/c"},
                                         PathCase{"/hls/x.ts;v=1?q", "/hls/x.ts"}, PathCase{"/a+b%20c", "/a+b c"},
                                         PathCase{"/100%", "/100%"}, PathCase{"/%4", "/%4"},
                                         PathCase{"/%zz%4g", "/%zz%4g"}, PathCase{"/hls/%2e%2e/x", "/hls/../x"},
                                         PathCase{"/hls/./a/../b", "/hls/./a/../b"},
                                         PathCase{"/%C3%A9t%C3%A9", QString::fromUtf8("/\xC3\xA9t\xC3\xA9")},
                                         PathCase{"/%FFa", QString::fromUtf8("/\xEF\xBF\xBD"
                                                                             "a")},
                                         PathCase{"/%C3", QString::fromUtf8("/\xEF\xBF\xBD")},
                                         // Bytes outside ASCII are read one per character, not as UTF-8.
                                         PathCase{"/\xC3\xA9", QString::fromUtf8("/\xC3\x83\xC2\xA9")},
                                         PathCase{"/a%00b", QString("/a") + QChar(u'\0') + "b"}));

}  // namespace
}  // namespace reelhome
