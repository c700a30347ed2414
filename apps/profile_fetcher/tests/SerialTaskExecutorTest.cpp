// The serial executor: order, one task at a time off the caller's thread,
// exceptions, stop, destruction from another thread and from inside a task.
// Runs in the ThreadSanitizer job; the watchdog turns a deadlock into a failure.

#include "vorlance/profile_fetcher/SerialTaskExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorlance::profile_fetcher {
namespace {

// What tasks record, and a way to wait for a number of them.
class Journal {
public:
    void add(int value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(value);
        }
        changed_.notify_all();
    }
    void wait_for(size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return values_.size() >= n; });
    }
    std::vector<int> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> values_;
};

std::vector<int> counting(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

TEST(SerialTaskExecutor, RunsTasksInOrderOnOneOtherThread) {
    Journal journal;
    std::mutex ids_mutex;
    std::vector<std::thread::id> ids;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        SerialTaskExecutor executor;
        for (int i = 0; i < 50; ++i) {
            executor.post([&, i] {
                if (running.fetch_add(1) != 0) overlapped = true;
                {
                    std::lock_guard lock(ids_mutex);
                    ids.push_back(std::this_thread::get_id());
                }
                journal.add(i);
                running.fetch_sub(1);
            });
        }
    }
    EXPECT_EQ(journal.values(), counting(50));
    EXPECT_FALSE(overlapped) << "two tasks ran at once";
    ASSERT_EQ(ids.size(), 50u);
    for (const auto& id : ids) {
        EXPECT_EQ(id, ids.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(SerialTaskExecutor, EmptyTasksAndTasksAfterStopAreDropped) {
    Journal journal;
    SerialTaskExecutor executor;
    executor.post(std::function<void()>());
    executor.post([&] { journal.add(1); });
    executor.stop();
    EXPECT_EQ(journal.values(), std::vector<int>{1}) << "stop waits for what was queued";

    auto dropped = std::make_shared<int>(0);
    std::weak_ptr<int> watch = dropped;
    executor.post([&, keep = std::move(dropped)] { journal.add(2); });
    EXPECT_TRUE(watch.expired()) << "a refused task is destroyed at once";
    executor.stop();
    EXPECT_EQ(journal.values(), std::vector<int>{1});
}

TEST(SerialTaskExecutor, ATaskThatThrowsDoesNotStopTheOthers) {
    Journal journal;
    {
        SerialTaskExecutor executor;
        executor.post([&] { journal.add(1); });
        executor.post([] { throw std::runtime_error("verification failed"); });
        executor.post([] { throw 42; });
        executor.post([&] { journal.add(2); });
    }
    EXPECT_EQ(journal.values(), (std::vector<int>{1, 2}));
}

TEST(SerialTaskExecutor, TasksPostedFromTasksRunAfterTheQueueAhead) {
    Journal journal;
    {
        SerialTaskExecutor executor;
        std::mutex gate;
        std::unique_lock hold(gate);
        // Both tasks are queued before the first runs.
        executor.post([&] { std::lock_guard wait(gate); });
        executor.post([&] {
            journal.add(0);
            executor.post([&] { journal.add(2); });
        });
        executor.post([&] { journal.add(1); });
        hold.unlock();
        journal.wait_for(3);
    }
    EXPECT_EQ(journal.values(), counting(3));
}

TEST(SerialTaskExecutor, DestroyedFromAnotherThreadAfterTenTasksRunsAllTenFirst) {
    Journal journal;
    auto executor = std::make_unique<SerialTaskExecutor>();
    std::mutex gate;
    std::unique_lock hold(gate);
    // The first task waits, so all ten are queued when the destructor starts.
    executor->post([&] {
        std::lock_guard wait(gate);
        journal.add(0);
    });
    for (int i = 1; i < 10; ++i) executor->post([&, i] { journal.add(i); });
    std::thread destroyer([&] { executor.reset(); });
    hold.unlock();
    destroyer.join();
    EXPECT_EQ(journal.values(), counting(10)) << "before the destructor returned";
}

TEST(SerialTaskExecutor, LastOwnerReleasedInsideATaskFinishesTheQueue) {
    // The worker goes on after the executor is gone: what it touches is shared.
    auto journal = std::make_shared<Journal>();
    auto gate = std::make_shared<std::mutex>();
    auto executor = std::make_shared<SerialTaskExecutor>();
    std::weak_ptr<SerialTaskExecutor> watch = executor;
    std::unique_lock hold(*gate);
    // The task holds the only owner; dropping it inside the task stops the
    // executor on its own worker, which must detach rather than join itself.
    executor->post([journal, gate, owner = executor]() mutable {
        std::lock_guard wait(*gate);
        journal->add(0);
        owner.reset();
        journal->add(1);
    });
    executor->post([journal] { journal->add(2); });
    executor->post([journal] { journal->add(3); });
    executor.reset();
    hold.unlock();
    journal->wait_for(4);
    EXPECT_EQ(journal->values(), counting(4));
    EXPECT_TRUE(watch.expired());
}

TEST(SerialTaskExecutor, TaskHoldingTheLastOwnerIsReleasedAfterItRan) {
    // The same, with the owner going when the finished task is destroyed.
    auto journal = std::make_shared<Journal>();
    auto gate = std::make_shared<std::mutex>();
    auto executor = std::make_shared<SerialTaskExecutor>();
    std::unique_lock hold(*gate);
    executor->post([journal, gate, owner = executor] {
        std::lock_guard wait(*gate);
        journal->add(0);
    });
    executor->post([journal] { journal->add(1); });
    executor.reset();
    hold.unlock();
    journal->wait_for(2);
    EXPECT_EQ(journal->values(), counting(2));
}

TEST(SerialTaskExecutor, IsWorkerThreadOnlyInsideATask) {
    // Declared before the executor, whose destruction waits for the worker.
    std::atomic<int> inside{-1};
    std::atomic<int> other{-1};
    Journal journal;
    SerialTaskExecutor executor;
    EXPECT_FALSE(executor.is_worker_thread());
    executor.post([&] {
        inside = executor.is_worker_thread() ? 1 : 0;
        journal.add(0);
    });
    std::thread([&] { other = executor.is_worker_thread() ? 1 : 0; }).join();
    journal.wait_for(1);
    EXPECT_EQ(inside.load(), 1);
    EXPECT_EQ(other.load(), 0);
    EXPECT_FALSE(executor.is_worker_thread());
}

TEST(SerialTaskExecutor, ConcurrentPostsAndStopsLoseNothingAccepted) {
    // Four threads post while a fifth stops: every task that was accepted runs,
    // each thread's tasks in its own order, and stop is safe to repeat.
    std::mutex mutex;
    std::vector<std::vector<int>> seen(4);
    auto executor = std::make_unique<SerialTaskExecutor>();
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                executor->post([&, t, i] {
                    std::lock_guard lock(mutex);
                    seen[t].push_back(i);
                });
            }
        });
    }
    std::thread stopper([&] {
        executor->stop();
        executor->stop();
    });
    for (auto& p : posters) p.join();
    stopper.join();
    executor.reset();
    for (int t = 0; t < 4; ++t) {
        for (size_t i = 0; i < seen[t].size(); ++i) EXPECT_EQ(seen[t][i], int(i)) << "thread " << t;
    }
}

}  // namespace
}  // namespace vorlance::profile_fetcher
