/*
 * Checks the promise chain end to end: immediate and deferred settling, rejection matching,
 * abandonment, unhandled-rejection reports and threads. Most tests chain steps that write into
 * local variables by reference and then compare those variables. Where the promise is settled on
 * the test thread, the steps have already run when the settling or chaining call returns, so no
 * waiting is needed. The threaded tests join or wait on a condition before they read the results.
 * One helper swaps the process-wide rejection handler for the length of a test, another keeps a
 * Defer so the test can settle its promise later.
 */
#include "vorlance/promise/Promise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorlance::promise {
namespace {

// Collects the unhandled-rejection reports of one test and restores the
// default handler afterwards.
class UnhandledReports {
public:
    // The handler captures `this`, so the object must stay in place while it is installed. It
    // locks because a report runs on whichever thread drops the last handle of the rejected
    // promise.
    UnhandledReports() {
        previous_ = set_unhandled_rejection_handler([this](std::exception_ptr reason) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(rejection_error(reason).message());
        });
    }
    // Runs before the members are destroyed, so the handler is swapped out while the mutex and
    // list it uses still exist.
    ~UnhandledReports() { set_unhandled_rejection_handler(previous_); }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    // Mutable so that the const messages() can lock it while it copies the list.
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    UnhandledRejectionHandler previous_;
};

// A promise settled later by the test through the Defer it keeps.
template <class T>
struct Pending {
    // Must be declared before `promise`: that member's initializer runs the lambda at once, and
    // the lambda emplaces into this optional, which has to be constructed by then. The copy kept
    // here also holds the Defer count above zero once make_promise has returned; without it the
    // promise would be rejected as abandoned.
    std::optional<Defer<T>> defer;
    Promise<T> promise = make_promise<T>([this](Defer<T> d) { defer.emplace(d); });
};

TEST(PromiseTest, ThenOnASettledPromiseRunsAtOnce) {
    std::vector<std::string> order;
    // Each then() finds its promise settled and calls the step before returning: 7 reaches the
    // first step, its result 14 settles the next promise, and the second step sees 14.
    make_resolved(7)
        .then([&](int v) {
            order.push_back("first " + std::to_string(v));
            return v * 2;
        })
        .then([&](const int& v) { order.push_back("second " + std::to_string(v)); });
    order.push_back("after");
    EXPECT_EQ(order, (std::vector<std::string>{"first 7", "second 14", "after"}));
}

TEST(PromiseTest, ThenOnAPendingPromiseRunsWhenItIsResolved) {
    Pending<std::string> pending;
    std::string seen;
    pending.promise.then([&](const std::string& v) { seen = v; });
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(pending.promise.is_pending());
    EXPECT_TRUE(pending.defer->resolve("late"));
    EXPECT_EQ(seen, "late");
    EXPECT_FALSE(pending.promise.is_pending());
}

TEST(PromiseTest, OnlyTheFirstSettlementCounts) {
    Pending<int> pending;
    std::vector<std::string> seen;
    pending.promise.then([&](int v) { seen.push_back("value " + std::to_string(v)); }).fail([&](const Error& e) {
        seen.push_back("error " + e.message());
    });
    EXPECT_TRUE(pending.defer->resolve(1));
    // The state has left its pending phase, so this call and the reject below return false without
    // touching the stored value or running a step.
    EXPECT_FALSE(pending.defer->resolve(2));
    EXPECT_FALSE(pending.defer->reject(Error(400, "too late")));
    EXPECT_EQ(seen, (std::vector<std::string>{"value 1"}));
}

TEST(PromiseTest, EveryStepChainedToOnePromiseGetsTheValue) {
    Pending<int> pending;
    int sum = 0;
    pending.promise.then([&](int v) { sum += v; });
    pending.promise.then([&](int v) { sum += 10 * v; });
    pending.defer->resolve(3);
    // Chained after settling, so it runs inside then() with the stored value. The total is 3 + 30
    // + 300 = 333.
    pending.promise.then([&](int v) { sum += 100 * v; });
    EXPECT_EQ(sum, 333);
}

TEST(PromiseTest, AStepThatReturnsAPromiseIsWaitedFor) {
    Pending<int> inner;
    std::vector<std::string> order;
    Promise<std::string> chained = make_resolved(1)
                                       .then([&](int) {
                                           order.push_back("outer");
                                           return inner.promise;
                                       })
                                       .then([&](int v) {
                                           order.push_back("inner " + std::to_string(v));
                                           return std::string("done");
                                       });
    // The outer step has run, but the promise it returned is still pending, so the next step is
    // only queued behind it.
    EXPECT_EQ(order, (std::vector<std::string>{"outer"}));
    EXPECT_TRUE(chained.is_pending());
    // Runs the rest of the chain within this call: 5 passes from the inner promise to the one
    // then() returned, whose queued step records it and resolves `chained`.
    inner.defer->resolve(5);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner 5"}));
    std::string result;
    chained.then([&](const std::string& v) { result = v; });
    EXPECT_EQ(result, "done");
}

TEST(PromiseTest, AReturnedPromiseThatRejectsRejectsTheChain) {
    Pending<void> inner;
    std::string seen;
    make_resolved().then([&] { return inner.promise; }).then([&] { seen = "resolved"; }).fail([&](const Error& e) {
        seen = e.message();
    });
    // The rejection is copied to the promise waiting on `inner`, skips the second then step and
    // arrives at fail.
    inner.defer->reject(Error(403, "refused"));
    EXPECT_EQ(seen, "refused");
}

TEST(PromiseTest, ARejectionSkipsThenStepsAndReachesFail) {
    int then_calls = 0;
    Error seen;
    make_rejected<int>(Error(604, "bad list"))
        .then([&](int v) {
            ++then_calls;
            return v;
        })
        .then([&](int) { ++then_calls; })
        .fail([&](const Error& e) { seen = e; });
    EXPECT_EQ(then_calls, 0);
    EXPECT_EQ(seen.code(), 604);
    EXPECT_EQ(seen.message(), "bad list");
}

// Which fail step takes which rejection: the first step whose parameter
// matches; the others let it pass.
TEST(PromiseTest, FailTakesOnlyTheTypesItsParameterMatches) {
    struct Case {
        const char* name;
        std::exception_ptr reason;
        const char* taken_by;
    };
    // The order of the fail steps below decides the outcome. out_of_range derives from logic_error
    // and is taken there, before the wider exception step; runtime_error passes that step and is
    // taken by the next; a std::string matches no typed parameter and falls to the parameterless
    // step.
    const Case cases[] = {
        {"Error", std::make_exception_ptr(Error(400, "x")), "Error"},
        {"runtime_error", std::make_exception_ptr(std::runtime_error("x")), "exception"},
        {"derived logic error", std::make_exception_ptr(std::out_of_range("x")), "logic_error"},
        {"int", std::make_exception_ptr(42), "int"},
        {"a text", std::make_exception_ptr(std::string("x")), "any"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> taken;
        // The reason is already an exception_ptr, so it is stored as it is and not wrapped in a
        // second one. Once a step takes it the chain is resolved and later fail steps are skipped,
        // which leaves exactly one entry in `taken`.
        make_rejected<void>(c.reason)
            .fail([&](const Error&) { taken.push_back("Error"); })
            .fail([&](int) { taken.push_back("int"); })
            .fail([&](const std::logic_error&) { taken.push_back("logic_error"); })
            .fail([&](const std::exception&) { taken.push_back("exception"); })
            .fail([&] { taken.push_back("any"); });
        EXPECT_EQ(taken, std::vector<std::string>{c.taken_by}) << c.name;
    }
}

TEST(PromiseTest, AfterFailTheChainContinuesResolved) {
    std::vector<std::string> seen;
    make_rejected<int>(Error(500, "service down"))
        .fail([&](const Error& e) {
            seen.push_back(e.message());
            return -1;
        })
        .then([&](int v) { seen.push_back("continued with " + std::to_string(v)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"service down", "continued with -1"}));

    int value = 0;
    // A resolved value bypasses fail, so 9 arrives and not the 0 the step would return.
    make_resolved(9).fail([](const Error&) { return 0; }).then([&](int v) { value = v; });
    EXPECT_EQ(value, 9);
}

TEST(PromiseTest, FailWithAnExceptionPointerSeesEveryRejection) {
    std::vector<Error> seen;
    // 3.5 is thrown as a double, neither an Error nor a standard exception, so rejection_error
    // gives it the fixed text.
    for (auto reason : {std::make_exception_ptr(Error(403, "refused")),
                        std::make_exception_ptr(std::invalid_argument("bad argument")), std::make_exception_ptr(3.5)}) {
        make_rejected<void>(reason).fail([&](std::exception_ptr r) { seen.push_back(rejection_error(r)); });
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Error(403, "refused"));
    EXPECT_EQ(seen[1], Error(400, "bad argument"));
    EXPECT_EQ(seen[2].code(), 400);
    EXPECT_EQ(seen[2].message(), "the operation was rejected with a value of an unknown type");
}

TEST(PromiseTest, ExceptionsInStepsBecomeRejections) {
    std::vector<std::string> seen;
    // The throwing step spells out `-> int`, since a body that only throws would deduce void and
    // the next step could not take an int. The runtime_error then skips that step and the Error
    // handler, and is taken as std::exception.
    make_resolved(1)
        .then([](int) -> int { throw std::runtime_error("step failed"); })
        .then([&](int) { seen.push_back("skipped"); })
        .fail([&](const Error&) { seen.push_back("not an Error"); })
        .fail([&](const std::exception& e) { seen.push_back(e.what()); });

    make_rejected<void>(Error(400, "first"))
        .fail([](const Error&) { throw Error(602, "thrown by fail"); })
        .fail([&](const Error& e) { seen.push_back(e.message()); });

    // make_promise catches what escapes the starting function and rejects through its own Defer,
    // so fail finds the promise already settled.
    make_promise<int>([](Defer<int>) { throw Error(605, "thrown while starting"); }).fail([&](const Error& e) {
        seen.push_back(e.message());
        return 0;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"step failed", "thrown by fail", "thrown while starting"}));
}

TEST(PromiseTest, AnExceptionAfterSettlingChangesNothing) {
    int value = 0;
    make_promise<int>([](Defer<int> d) {
        d.resolve(4);
        throw std::runtime_error("late");
    }).then([&](int v) { value = v; });
    EXPECT_EQ(value, 4);
}

TEST(PromiseTest, AbandonedPromiseIsRejected) {
    Error seen;
    // The lambda's Defer goes when it returns and make_promise's own goes at its end. The count
    // falls to zero on a pending state, which rejects it before fail is chained.
    make_promise<int>([](Defer<int>) {}).fail([&](const Error& e) {
        seen = e;
        return 0;
    });
    EXPECT_EQ(seen.code(), 400);
    EXPECT_EQ(seen.message(), "the operation ended without delivering a result");

    // A copy kept elsewhere keeps the promise open.
    std::optional<Defer<int>> kept;
    bool settled = false;
    make_promise<int>([&](Defer<int> d) { kept.emplace(d); }).then([&](int) { settled = true; });
    EXPECT_FALSE(settled);
    kept->resolve(1);
    EXPECT_TRUE(settled);
}

TEST(PromiseTest, UnhandledRejectionsAreReportedOnceAtTheEndOfTheChain) {
    UnhandledReports reports;
    // The temporary promise dies at the semicolon with no step chained, so its report is made
    // before the next statement.
    make_rejected<int>(Error(400, "nobody listens"));
    // Each then() marks the promise before it as observed, so only the last of the three reports.
    make_rejected<int>(Error(400, "passed along")).then([](int v) { return v; }).then([](int) {});
    // The unmatched reason moves on to the promise fail returned, and that one reports it. In the
    // next statement fail returns a value, so nothing is left to report.
    make_rejected<int>(std::runtime_error("not matched")).fail([](const Error&) { return 0; });
    make_rejected<int>(Error(400, "handled")).fail([](const Error&) { return 0; });
    make_resolved(1).then([](int) { throw std::runtime_error("thrown at the end"); });
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"nobody listens", "passed along", "not matched", "thrown at the end"}));
}

TEST(PromiseTest, RejectionIsReportedOnlyWhenTheLastHandleGoes) {
    UnhandledReports reports;
    {
        Promise<int> kept = make_rejected<int>(Error(400, "later"));
        EXPECT_TRUE(reports.messages().empty());
    }
    EXPECT_EQ(reports.messages(), std::vector<std::string>{"later"});
}

TEST(PromiseTest, StepsRunOnTheThreadThatSettles) {
    Pending<int> pending;
    std::thread::id step_thread;
    std::promise<void> done;
    pending.promise.then([&](int) {
        step_thread = std::this_thread::get_id();
        done.set_value();
    });
    // The thread owns a copy of the Defer, so it does not depend on the one in `pending`.
    std::thread settler([defer = *pending.defer] { defer.resolve(1); });
    // Read before join(), after which the thread object no longer holds the id.
    const std::thread::id settler_id = settler.get_id();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    settler.join();
    EXPECT_EQ(step_thread, settler_id);
}

// Many threads race to settle one promise while others chain steps to it:
// exactly one settlement wins and every step runs exactly once.
TEST(PromiseTest, RacingSettlersAndChainersAgree) {
    for (int round = 0; round < 50; ++round) {
        Pending<int> pending;
        std::atomic<int> wins{0};
        std::atomic<int> steps_run{0};
        std::atomic<int> first_value{-1};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // Threads 0 and 2 resolve with their index, 1 and 3 reject, so either kind of
            // settlement may win a round.
            threads.emplace_back([&, i, defer = *pending.defer] {
                while (!go) std::this_thread::yield();
                if (i % 2 == 0 ? defer.resolve(i) : defer.reject(Error(400, "lost"))) ++wins;
            });
            threads.emplace_back([&, promise = pending.promise] {
                while (!go) std::this_thread::yield();
                // A resolution runs the then step and skips fail, a rejection does the reverse.
                // Each of the four chainers therefore adds exactly one, whichever way the race
                // ends.
                promise
                    .then([&](int v) {
                        int expected = -1;
                        // The first step to run replaces -1 with its value; later ones fail the
                        // exchange, and the check below shows they received the same value.
                        first_value.compare_exchange_strong(expected, v);
                        EXPECT_EQ(first_value.load(), v);
                        ++steps_run;
                    })
                    .fail([&](const Error&) { ++steps_run; });
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        // After the joins every step has run, on a settling or a chaining thread. Dropping the
        // last Defer then changes nothing, as the promise is settled.
        pending.defer.reset();
        EXPECT_EQ(wins.load(), 1);
        EXPECT_EQ(steps_run.load(), 4);
    }
}

TEST(PromiseTest, AChainWaitsForAWorkerThread) {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
    bool finished = false;
    make_promise<std::vector<int>>([](Defer<std::vector<int>> d) {
        std::thread([d] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            d.resolve(std::vector<int>{1, 2, 3});
        }).detach();
    })
        .then([](const std::vector<int>& v) {
            // The step returns a promise of its own, so the chain waits for this second worker
            // too; the vector's length 3 is copied before the thread starts.
            return make_promise<std::size_t>(
                [n = v.size()](Defer<std::size_t> d) { std::thread([d, n] { d.resolve(n); }).detach(); });
        })
        .then([&](std::size_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back("count " + std::to_string(n));
        })
        .fail([&](const Error& e) {
            // Turns a failure into an entry in `seen` and lets the chain go on, so the last step
            // still ends the wait and the comparison shows the message.
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(e.message());
        })
        .then([&] {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            // Notified with the mutex held, so the test cannot leave its wait and destroy the
            // condition variable during this call.
            cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a chain that finished before the wait began.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }));
    EXPECT_EQ(seen, std::vector<std::string>{"count 3"});
}

}  // namespace
}  // namespace vorlance::promise
