/*
 * Runs the binary's GoogleTest cases under a QCoreApplication, after switching to private user
 * folders.
 */
#include "../private_user_folders.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    reelhome::testing::use_private_user_folders();
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
