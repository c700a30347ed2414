/*
 * Kills the test process when one test overruns its limit. GoogleTest's events set or clear a
 * shared deadline under the mutex and wake a watching thread, which sleeps until that deadline, or
 * indefinitely while there is none.
 */
#include "Watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vorlance::platform::fetcher::testing {
namespace {

using clock_t_ = std::chrono::steady_clock;

std::chrono::seconds watchdog_limit() {
    if (const char* text = std::getenv("VORLANCE_TEST_WATCHDOG_SECONDS")) {
        // "90s" gives 90; "abc", "0" and "-5" fall through to 60.
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds > 0) return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(60);
}

class watchdog_listener_t : public ::testing::EmptyTestEventListener {
public:
    watchdog_listener_t() : limit_(watchdog_limit()), thread_([this] { watch(); }) {}
    ~watchdog_listener_t() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(mutex_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        deadline_ = clock_t_::now() + limit_;
        changed_.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        deadline_.reset();
        changed_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!deadline_) {
                changed_.wait(lock);
                continue;
            }
            const auto deadline = *deadline_;
            // The wait retakes the mutex before returning, so a test may end or another start just
            // as it times out; comparing deadlines ignores such a stale time-out.
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && deadline_ == deadline) {
                std::fprintf(stderr, "watchdog: %s did not finish within %lld s (deadlock?)\n", name_.c_str(),
                             static_cast<long long>(limit_.count()));
                std::fflush(stderr);
                // Skips destructors and exit handlers, which could block on the stuck threads;
                // hence the explicit flush.
                std::_Exit(1);
            }
        }
    }

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<clock_t_::time_point> deadline_;
    std::string name_;
    bool stopping_ = false;
    // Declared last: the thread starts in the constructor and uses the members above at once.
    std::thread thread_;
};

}  // namespace

void install_watchdog() {
    static bool installed = false;
    if (installed) return;
    // GoogleTest owns the appended listener, and deleting it joins the thread.
    installed = true;
    ::testing::UnitTest::GetInstance()->listeners().Append(new watchdog_listener_t);
}

}  // namespace vorlance::platform::fetcher::testing
