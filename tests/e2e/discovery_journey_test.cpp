#include "app/main_window_test_access.h"
#include "shared_window.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace reelhome::testing {
namespace {

TEST(StartupDiscovery, ListsBothSimulatedTvsInFoldedNameOrderAfterTheFirstSearch)
{
    SharedJourney& journey = SharedJourney::get();
    const DiscoveryRecord& record = journey.discovery();

    EXPECT_EQ(record.entries_while_searching, QStringList{QStringLiteral("Searching\u2026")});
    // A case-sensitive sort would put "Living Room" first; a device without
    // a model is listed as "Google Cast".
    EXPECT_EQ(record.entries, (QStringList{QStringLiteral("bedroom \u2014 Google Cast"),
                                           QStringLiteral("Living Room \u2014 Chromecast Ultra")}));
    EXPECT_EQ(record.status, QStringLiteral("Found 2 Cast devices."));
    // 250 ms until the search starts, then 8 s of it: a search cut short
    // would end sooner (a loaded machine only makes it later), and one run
    // twice would report twice.
    EXPECT_GE(record.seconds_after_construction, 8.2);
    EXPECT_EQ(record.reports, 1);

    ASSERT_EQ(journey.window().core().state().devices.size(), 2);
    EXPECT_EQ(journey.window().core().state().devices.at(0).host.isEmpty(), false);
    EXPECT_TRUE(test_access(journey.window()).refresh_button()->isEnabled());
}

}  // namespace
}  // namespace reelhome::testing
