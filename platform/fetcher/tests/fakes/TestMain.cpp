/*
 * Runs the GoogleTest suites under the watchdog, without a Qt application object.
 */
#include <gtest/gtest.h>

#include "Watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vorlance::platform::fetcher::testing::install_watchdog();
    return RUN_ALL_TESTS();
}
