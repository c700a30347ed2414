// The verifier port over a scripted source: what each listing and check gives
// the workflow, superseded and cancelled verifications, and failures of the
// source and of the executor.

#include "vorlance/platform/services/ProfileVerifierPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestExecutors.h"

namespace vorlance::platform::fetcher {
namespace {

using namespace std::chrono_literals;
using status_t = file_check_status_t;

// A source whose items and answers the test sets; it counts the calls made to it.
class ScriptedSource final : public IProductionProfileVerificationSource {
public:
    // The kind defaults to film, which is why the summary expected in OutcomesOfAListing speaks of
    // Film Profiles.
    explicit ScriptedSource(profile_kind_t kind = profile_kind_t::film) : kind_(kind) {}

    std::vector<verification_item_t> items;
    std::map<std::string, file_check_result_t> answers;  // by item id; valid when absent
    // An unset error means that the step succeeded. Each of the three stands until the test
    // changes it, so it answers every later call of its step as well.
    std::optional<fetcher_error_t> cache_error;
    std::optional<fetcher_error_t> listing_error;
    std::optional<fetcher_error_t> removal_error;
    // Runs on whichever thread the executor uses for the job, after checks has been raised. A
    // check that blocks or throws here is therefore counted already.
    std::function<void(const verification_item_t&)> on_check;  // may block or throw

    // The counters are atomic because a SerialExecutor job may raise them while the test's own
    // thread goes on.
    std::atomic<int> checks{0};
    std::atomic<int> checksums{0};
    std::atomic<int> removals{0};

    // Adds an item together with its answer. A valid answer also asks for its checksum to be
    // written, so a count of zero in checksums means that the job stopped before that step, not
    // that there was nothing to write.
    void add(const std::string& id, status_t status = status_t::valid) {
        items.push_back({id, "Profile " + id, "/profiles/" + id});
        file_check_result_t answer;
        answer.status = status;
        answer.rewrite_checksum = status == status_t::valid;
        answers[id] = answer;
    }

    profile_kind_t kind() const override { return kind_; }
    std::optional<fetcher_error_t> ensure_cache_folder() override { return cache_error; }
    // Hands over the items even when listing_error is set. The listing case below thus shows that
    // the error wins over items that came with it.
    verification_listing_t enumerate() override { return {items, listing_error}; }
    file_check_result_t check_file(const verification_item_t& item) override {
        ++checks;
        if (on_check) on_check(item);
        // An id without an answer gets a default-constructed one, which operator[] also stores in
        // the map.
        return answers[item.id];
    }
    std::optional<fetcher_error_t> write_checksum(const verification_item_t&, const file_check_result_t&) override {
        ++checksums;
        return std::nullopt;
    }
    std::optional<fetcher_error_t> remove_file(const verification_item_t&) override {
        ++removals;
        return removal_error;
    }

private:
    profile_kind_t kind_;
};

// What one verify() delivered.
struct Delivered {
    // Guards the three vectors below, since callbacks may arrive on the executor's thread while
    // the test waits in wait() or asks silent().
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::pair<uint64_t, std::string>> progress;
    std::vector<uint64_t> results;
    std::vector<fetcher_error_t> failures;

    // The callbacks keep a pointer to this object, so it has to outlive any verification that can
    // still call them. They are built afresh on each call but all write into the same vectors.
    production_profile_run_callbacks_t callbacks() {
        production_profile_run_callbacks_t callbacks;
        callbacks.progress = [this](uint64_t percent, std::string name) {
            std::lock_guard lock(mutex);
            progress.emplace_back(percent, std::move(name));
        };
        callbacks.result = [this](uint64_t count) {
            std::lock_guard lock(mutex);
            results.push_back(count);
            ended.notify_all();
        };
        callbacks.failure = [this](fetcher_error_t error) {
            std::lock_guard lock(mutex);
            failures.push_back(std::move(error));
            ended.notify_all();
        };
        return callbacks;
    }
    // Wakes on a result or a failure; progress alone does not end the wait. Gives false after 30
    // seconds without either, so a lost ending fails the test instead of hanging it.
    bool wait() {
        std::unique_lock lock(mutex);
        return ended.wait_for(lock, 30s, [&] { return !results.empty() || !failures.empty(); });
    }
    bool silent() {
        std::lock_guard lock(mutex);
        return progress.empty() && results.empty() && failures.empty();
    }
};

// Runs whole listings through the port and compares all that came out. A listing ends either in
// one result holding the number of profiles or in one failure, never in both.
TEST(VerifierPortTest, OutcomesOfAListing) {
    struct Case {
        const char* name;
        std::vector<status_t> statuses;
        std::vector<uint64_t> percents;
        std::vector<uint64_t> results;
        std::vector<std::string> failures;
        int removals;
    };
    // Percentages are rounded down: with three items the first gives 100 / 3 = 33 and the second
    // 200 / 3 = 66. An invalid item is removed, still counts as progress, and the job goes on, so
    // five items with two invalid ones report up to 100 and then fail with the count 2. An error
    // status stops the job at that item: only the 33 of the first item is reported, and nothing is
    // removed.
    const std::vector<Case> cases = {
        {"nothing installed", {}, {}, {0}, {}, 0},
        {"three sound", {status_t::valid, status_t::valid, status_t::valid}, {33, 66, 100}, {3}, {}, 0},
        {"two of five unsound",
         {status_t::valid, status_t::invalid, status_t::valid, status_t::invalid, status_t::valid},
         {20, 40, 60, 80, 100},
         {},
         {"2 Film Profiles could not be verified. Reopen Fetcher and try check updates again"},
         2},
        {"an error without text",
         {status_t::valid, status_t::error, status_t::valid},
         {33},
         {},
         {"Profile validation failed"},
         0},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<ScriptedSource>();
        for (std::size_t i = 0; i < c.statuses.size(); ++i) source->add(std::to_string(i), c.statuses[i]);
        auto executor = std::make_shared<testing::HeldExecutor>();
        auto port = make_production_profile_verifier_port(source, executor);
        Delivered delivered;
        port->verify(delivered.callbacks());
        EXPECT_TRUE(delivered.silent()) << c.name << ": verify only posts";
        // The job runs to its end in here, so the vectors can be read afterwards without waiting.
        executor->run_all();

        std::vector<uint64_t> percents;
        for (const auto& [percent, name] : delivered.progress) percents.push_back(percent);
        EXPECT_EQ(percents, c.percents) << c.name;
        EXPECT_EQ(delivered.results, c.results) << c.name;
        std::vector<std::string> failures;
        for (const auto& failure : delivered.failures) {
            EXPECT_EQ(failure.code, 4) << c.name;
            failures.push_back(failure.message);
        }
        EXPECT_EQ(failures, c.failures) << c.name;
        EXPECT_EQ(source->removals, c.removals) << c.name;
        // The empty listing reports no progress, so there is no first entry to look at.
        if (!delivered.progress.empty()) {
            EXPECT_EQ(delivered.progress[0].second, "Profile 0") << c.name;
        }
    }
}

// Each case breaks one step for a source of two sound items. The count of checks shows how far the
// job came: 0 when it failed before the first item, 1 when it failed on item 0 and left item 1
// alone.
TEST(VerifierPortTest, SourceErrorsEndTheKindWithThem) {
    struct Case {
        const char* name;
        std::function<void(ScriptedSource&)> script;
        std::string failure;
        int checks;
    };
    const std::vector<Case> cases = {
        {"cache folder",
         [](ScriptedSource& s) {
             s.cache_error = fetcher_error_t{4, "no cache"};
         },
         "no cache", 0},
        {"listing",
         [](ScriptedSource& s) {
             s.listing_error = fetcher_error_t{4, "Could not enumerate profile files"};
         },
         "Could not enumerate profile files", 0},
        {"removal",
         [](ScriptedSource& s) {
             // Only an invalid item leads to remove_file, so the answer has to be changed before
             // the removal error can show.
             s.answers["0"].status = status_t::invalid;
             s.removal_error = fetcher_error_t{4, "Permission denied"};
         },
         "Permission denied", 1},
        {"check throws",
         [](ScriptedSource& s) { s.on_check = [](const verification_item_t&) { throw std::runtime_error("boom"); }; },
         "boom", 1},
        {"check throws something else",
         [](ScriptedSource& s) { s.on_check = [](const verification_item_t&) { throw 5; }; },
         "Profile verification failed", 1},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<ScriptedSource>();
        source->add("0");
        source->add("1");
        c.script(*source);
        auto executor = std::make_shared<testing::HeldExecutor>();
        auto port = make_production_profile_verifier_port(source, executor);
        Delivered delivered;
        port->verify(delivered.callbacks());
        executor->run_all();
        // No progress is expected even in the cases that reach item 0: its percentage is reported
        // after the check and any removal have gone through.
        EXPECT_TRUE(delivered.progress.empty()) << c.name;
        EXPECT_TRUE(delivered.results.empty()) << c.name;
        ASSERT_EQ(delivered.failures.size(), 1u) << c.name;
        EXPECT_EQ(delivered.failures[0], (fetcher_error_t{4, c.failure})) << c.name;
        EXPECT_EQ(source->checks, c.checks) << c.name;
    }
}

TEST(VerifierPortTest, ALaterVerifySilencesTheEarlierOne) {
    auto source = std::make_shared<ScriptedSource>();
    source->add("a");
    auto executor = std::make_shared<testing::HeldExecutor>();
    auto port = make_production_profile_verifier_port(source, executor);
    Delivered first, second;
    port->verify(first.callbacks());
    // Both jobs are waiting in the executor at this point, so the first one is superseded before
    // it has begun.
    port->verify(second.callbacks());
    executor->run_all();
    EXPECT_TRUE(first.silent());
    EXPECT_EQ(second.results, (std::vector<uint64_t>{1}));
    EXPECT_EQ(source->checks, 1) << "the superseded job stops at its first look";
}

TEST(VerifierPortTest, CancelDuringTheJobStopsItBeforeTheNextProfile) {
    auto source = std::make_shared<ScriptedSource>();
    for (const char* id : {"a", "b", "c"}) source->add(id);
    std::promise<void> checking, release;
    auto released = release.get_future().share();
    // Holds the worker inside the check of item a until the test has cancelled. The test on the id
    // keeps set_value to one call, as a second one would throw.
    source->on_check = [&](const verification_item_t& item) {
        if (item.id == "a") {
            checking.set_value();
            released.wait();
        }
    };
    auto executor = std::make_shared<testing::SerialExecutor>();
    auto port = make_production_profile_verifier_port(source, executor);
    Delivered delivered;
    port->verify(delivered.callbacks());
    // The cancel has to fall in the middle of a check. Without this wait it could come before the
    // job starts, and the count of one check below would not hold.
    checking.get_future().wait();
    port->cancel();
    // Must follow the cancel: released earlier, the job could write the checksum of a, report
    // progress and go on to b.
    release.set_value();
    port->cancel();  // harmless twice
    port.reset();    // drains nothing: the executor still runs the job to its end
    // Comes before the expectations because they speak of a finished job; while it still ran,
    // silence would prove nothing.
    executor.reset();
    EXPECT_TRUE(delivered.silent());
    EXPECT_EQ(source->checks, 1);
    EXPECT_EQ(source->checksums, 0);
}

// Calls cancel and verify from inside the port's own callbacks. This would hang if the port kept a
// plain mutex locked during a callback and needed it again in those calls.
TEST(VerifierPortTest, CallbacksMayStartTheNextVerificationOfTheSamePort) {
    auto source = std::make_shared<ScriptedSource>();
    source->add("a");
    auto executor = std::make_shared<testing::SerialExecutor>();
    auto port = make_production_profile_verifier_port(source, executor);
    // A progress callback cancels its own verification: nothing follows it.
    std::promise<void> cancelled;
    production_profile_run_callbacks_t first;
    first.progress = [&](uint64_t, std::string) {
        port->cancel();
        // Set after the cancel, so the test thread cannot start the next verification while the
        // first is still live. The single item makes this callback run once at most, which a
        // promise requires.
        cancelled.set_value();
    };
    first.failure = [&](fetcher_error_t) { ADD_FAILURE() << "a cancelled verification failed"; };
    first.result = [&](uint64_t) { ADD_FAILURE() << "a cancelled verification ended"; };
    port->verify(std::move(first));
    ASSERT_EQ(cancelled.get_future().wait_for(30s), std::future_status::ready);

    // A result callback starts the next one.
    Delivered again;
    production_profile_run_callbacks_t restart;
    // Only the result callback is set here, although item a has progress to report, so the port
    // has to cope with callbacks left empty.
    restart.result = [&](uint64_t) { port->verify(again.callbacks()); };
    port->verify(std::move(restart));
    EXPECT_TRUE(again.wait());
    EXPECT_EQ(again.results, (std::vector<uint64_t>{1}));
}

TEST(VerifierPortTest, AJobThatCannotBePostedFailsAtOnce) {
    struct Case {
        std::function<void()> refusal;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("queue is full"); }, "queue is full"},
        {[] { throw 42; }, "Profile verification could not be scheduled"},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<ScriptedSource>();
        auto executor = std::make_shared<testing::HeldExecutor>();
        // Makes the executor throw when the job is handed to it. The failure is expected without
        // run_all, so it has to be delivered from within verify itself. What is thrown decides the
        // text: the message of a std::exception, or a fixed sentence for anything else, such as
        // the 42.
        executor->refusal = c.refusal;
        auto port = make_production_profile_verifier_port(source, executor);
        Delivered delivered;
        port->verify(delivered.callbacks());
        ASSERT_EQ(delivered.failures.size(), 1u);
        EXPECT_EQ(delivered.failures[0], (fetcher_error_t{4, c.failure}));
    }
}

TEST(VerifierPortTest, ConstructionAndSummaries) {
    auto source = std::make_shared<ScriptedSource>(profile_kind_t::camera);
    auto executor = std::make_shared<testing::HeldExecutor>();
    // Leaves out one dependency at a time. The empty pointers are typed because both pairs in the
    // braced list must have the same type.
    for (auto [s, e] : {std::pair{std::shared_ptr<ScriptedSource>(), executor},
                        std::pair{source, std::shared_ptr<testing::HeldExecutor>()}}) {
        try {
            make_production_profile_verifier_port(s, e);
            ADD_FAILURE() << "made without a dependency";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Profile verifier dependencies must not be null");
        }
    }
    // Uses camera, not the film default of ScriptedSource, so the kind seen here must have come
    // from this source.
    EXPECT_EQ(make_production_profile_verifier_port(source, executor)->kind(), profile_kind_t::camera);

    EXPECT_EQ(verification_failure_summary(profile_kind_t::print, 1),
              "1 Print Media Profiles could not be verified. Reopen Fetcher and try check updates again");
    EXPECT_EQ(verification_failure_summary(profile_kind_t::camera, 12),
              "12 Camera Profiles could not be verified. Reopen Fetcher and try check updates again");
    // A kind outside the known ones gets neither a kind name nor the advice to reopen Fetcher,
    // only the count.
    EXPECT_EQ(verification_failure_summary(static_cast<profile_kind_t>(7), 3), "3 Profiles could not be verified");
}

TEST(VerifierPortTest, PortsOfOneExecutorRunOneAfterAnotherUnderLoad) {
    auto executor = std::make_shared<testing::SerialExecutor>();
    std::vector<std::shared_ptr<ScriptedSource>> sources;
    std::vector<std::shared_ptr<IProductionProfileVerifierPort>> ports;
    std::vector<std::unique_ptr<Delivered>> delivered;
    for (int p = 0; p < 3; ++p) {
        sources.push_back(std::make_shared<ScriptedSource>(static_cast<profile_kind_t>(p)));
        for (int i = 0; i < 20; ++i) sources.back()->add(std::to_string(i));
        ports.push_back(make_production_profile_verifier_port(sources.back(), executor));
    }
    // Verifications started and cancelled from other threads while the worker runs them.
    std::vector<std::thread> threads;
    // One slot for each of the 3 x 20 verifications, at p * 20 + round: port 2 in round 19 uses
    // slot 59. They are made before the threads start and live on after them, because a superseded
    // verification's callbacks still point at its slot.
    std::vector<std::unique_ptr<Delivered>> scratch(60);
    for (auto& one : scratch) one = std::make_unique<Delivered>();
    for (int p = 0; p < 3; ++p) {
        threads.emplace_back([&, p] {
            for (int round = 0; round < 20; ++round) {
                ports[p]->verify(scratch[p * 20 + round]->callbacks());
                // Odd rounds cancel what they have just started. Round 19 is one of them, so each
                // port goes into the final verification straight from a cancel.
                if (round % 2) ports[p]->cancel();
            }
        });
    }
    // All threads must be done before the final verifications start, since a later verify or
    // cancel on the same port would silence them.
    for (auto& thread : threads) thread.join();
    for (int p = 0; p < 3; ++p) {
        delivered.push_back(std::make_unique<Delivered>());
        ports[p]->verify(delivered.back()->callbacks());
    }
    for (int p = 0; p < 3; ++p) {
        ASSERT_TRUE(delivered[p]->wait());
        // Twenty sound items give the count 20 and twenty progress calls. More or fewer would mean
        // that an earlier verification had leaked into this one or cut it short.
        EXPECT_EQ(delivered[p]->results, (std::vector<uint64_t>{20}));
        EXPECT_EQ(delivered[p]->progress.size(), 20u);
    }
}

}  // namespace
}  // namespace vorlance::platform::fetcher
