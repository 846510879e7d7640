#include "transcoder/free_space_guard.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

// A Finder launch cannot set TMPDIR, so the Mac's words must not suggest
// it, and must still say where to make room; Linux keeps the variable.
TEST(FreeSpaceWords, EachSystemSaysWhereToMakeRoom)
{
    FreeSpacePolicy policy;
    const QString folder = QStringLiteral("/tmp/reelhome-x");
    const struct {
        SpaceAdvice advice;
        bool names_tmpdir;
        const char* where;
    } cases[] = {
        {SpaceAdvice::environment_variable, true, "Free some space there"},
        {SpaceAdvice::free_space_only, false, "System Settings → General → Storage"},
    };
    for (const auto& c : cases) {
        for (const QString& text : {policy.refusal(folder, c.advice), policy.interruption(folder, c.advice)}) {
            EXPECT_TRUE(text.contains(folder)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("536 MB"))) << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("TMPDIR")), c.names_tmpdir) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.where))) << text.toStdString();
        }
    }
}

TEST(FreeSpaceWords, ThisSystemsDefault)
{
    FreeSpacePolicy policy;
    EXPECT_EQ(policy.refusal(QStringLiteral("/x")), policy.refusal(QStringLiteral("/x"), this_systems_space_advice));
#if defined(__APPLE__)
    EXPECT_EQ(this_systems_space_advice, SpaceAdvice::free_space_only);
#else
    EXPECT_EQ(this_systems_space_advice, SpaceAdvice::environment_variable);
#endif
}

}  // namespace
}  // namespace reelhome
