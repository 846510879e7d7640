#include "../private_user_folders.h"
#include "shared_window.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

class SharedJourneyEnvironment : public testing::Environment {
public:
    void SetUp() override { reelhome::testing::SharedJourney::get().set_up(); }
    void TearDown() override { reelhome::testing::SharedJourney::get().tear_down(); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    reelhome::testing::use_private_user_folders();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);

    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    // The journeys need the private network with its simulated TVs; outside
    // it they would search the real network.
    if (!listing && qEnvironmentVariableIntValue("REELHOME_SIM_COUNT") < 2) {
        std::fprintf(stderr, "e2e_tests: run me through tests/netns/run-in-netns with two --sim TVs\n");
        return 77;
    }
    if (!listing)
        testing::AddGlobalTestEnvironment(new SharedJourneyEnvironment);
    const int status = RUN_ALL_TESTS();
    // Also after a set-up that failed half-way: the window must go while
    // the application object still exists.
    reelhome::testing::SharedJourney::get().tear_down();
    return status;
}
