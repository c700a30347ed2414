#pragma once
// Runs the Qt event loop of the test's thread until a condition holds, so that
// queued invocations posted from other threads are delivered.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace vorlance::platform::fetcher::testing {

// False when the condition did not come true within the limit.
template <class Predicate>
bool pump_until(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    return true;
}

// Delivers what has been posted to this thread so far.
inline void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace vorlance::platform::fetcher::testing
