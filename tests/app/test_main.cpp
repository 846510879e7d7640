#include <QApplication>
#include "../private_user_folders.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Windows are built off-screen; CTest sets this too, but test discovery
    // at build time runs without it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    reelhome::testing::use_private_user_folders();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
