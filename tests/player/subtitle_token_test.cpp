/*
 * Checks that new tokens are distinct version 4 UUIDs without dashes, and that a track id comes
 * from a token's start.
 */
#include "player/subtitle_token.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace reelhome {
namespace {

TEST(SubtitleToken, TokensAreFreshUuidsAndGiveTrackIds)
{
    const QRegularExpression v4(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString token = new_subtitle_token();
        EXPECT_TRUE(v4.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 20u);

    // The id is the first seven hex digits plus one, so it is never 0: fffffff is 268435455 and
    // gives 268435456.
    EXPECT_EQ(subtitle_track_id(QStringLiteral("0000000f00000000")), 1);  // seven digits, not eight
    EXPECT_EQ(subtitle_track_id(QStringLiteral("00000010")), 2);
    EXPECT_EQ(subtitle_track_id(QStringLiteral("fffffffabc")), 268435456);
}

}  // namespace
}  // namespace reelhome
