#pragma once
// Verification executors for the tests: a serial one with a worker thread of
// its own, as the fetcher program has, and a held one whose jobs run only when
// the test says so.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vorlance/platform/services/ProductionPorts.h"

namespace vorlance::testing {

class SerialExecutor final : public platform::fetcher::IProfileVerificationExecutor {
public:
    SerialExecutor() : worker_([this] { run(); }) {}
    ~SerialExecutor() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    void post(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

// Keeps the jobs until run_all; refuses them all when `refusal` is set.
class HeldExecutor final : public platform::fetcher::IProfileVerificationExecutor {
public:
    std::function<void()> refusal;

    void post(std::function<void()> job) override {
        if (refusal) refusal();
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // Runs the jobs posted so far, and those they post, on this thread.
    void run_all() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace vorlance::testing
