#include "TestApplication.h"

namespace vorlance::ui::testing {

TestApplication::TestApplication(const std::string& title) : app_(std::make_unique<Application>(argc_, argv_, title)) {}

TestApplication::~TestApplication() {
    // What is still posted would be dropped with the application. Qt's
    // animation timers start and stop through posted calls that post further
    // calls, and once one of them is lost the animations of every later test
    // in the process stand still: deliver a few rounds first.
    for (int round = 0; round < 4; ++round) QCoreApplication::sendPostedEvents();
}

}  // namespace vorlance::ui::testing
