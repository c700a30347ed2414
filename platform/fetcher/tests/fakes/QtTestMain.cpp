// The tests of the controller and the queued wrappers need an application
// object: queued invocations run on its event loop.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Watchdog.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    vorlance::platform::fetcher::testing::install_watchdog();
    return RUN_ALL_TESTS();
}
