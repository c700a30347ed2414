#pragma once
// Turns a deadlocked test into a failure: a listener arms a timer when a test
// starts and disarms it when the test ends; when the timer runs out the process
// reports the test and exits with a failure, instead of hanging until the CTest
// time-out. VORLANCE_TEST_WATCHDOG_SECONDS overrides the limit (default 60 s,
// generous enough for the sanitizer builds).

#include <gtest/gtest.h>

namespace vorlance::platform::fetcher::testing {

// Installs the listener once; the test mains call it before running the tests.
void install_watchdog();

}  // namespace vorlance::platform::fetcher::testing
