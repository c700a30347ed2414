// The production update services and their request handles over scripted
// ports: payloads, one terminal callback per request, slots, start failures
// and cancellation, also from the ports' own threads.

#include "vorlance/platform/services/ProductionServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorlance::platform::fetcher {
namespace {

using namespace std::chrono_literals;

// What a port was asked to do, in order: "check", "fetch", "verify",
// "update" and "cancel".
class port_log_t {
public:
    // Notifying under the lock wakes a thread blocked in wait_for, which then recounts the calls.
    void add(const std::string& what) {
        std::lock_guard lock(mutex_);
        calls_.push_back(what);
        changed_.notify_all();
    }
    // Returns a copy taken under the lock, so a test can compare it while other threads still add
    // calls.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int count(const std::string& what) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), what));
    }
    // Waits until the call was made `times` times.
    bool wait_for(const std::string& what, int times) {
        // Gives up after 10 seconds and returns false, so a call that never comes fails the test
        // instead of hanging it. It accepts more than `times` calls, so a test that needs an exact
        // number also has to check count().
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return std::count(calls_.begin(), calls_.end(), what) >= times; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// A port whose operations keep the records they were given and run a hook
// (fire a callback at once, start a thread, throw). Its own lock is held
// while it starts work, cancels and fires callbacks from its threads, as a
// real port's bookkeeping lock is.
struct fake_port_base_t {
    // The log has its own mutex, so a thread can read the calls without taking the port's `lock`.
    std::shared_ptr<port_log_t> log = std::make_shared<port_log_t>();
    // Recursive, so a thread that already holds it, such as a port thread firing a callback, could
    // enter cancel() again. A wrong cancel on that thread is then recorded and fails an
    // expectation, where a plain mutex would lock up the test.
    std::recursive_mutex lock;

    // One operation: its callbacks are kept and its hook runs, under the lock.
    template <class Callbacks>
    void start(const char* name, std::vector<Callbacks>& records, const std::function<void(Callbacks&)>& hook,
               Callbacks callbacks) {
        std::lock_guard guard(lock);
        // Logged and stored before the hook runs, so an operation whose hook throws still counts
        // as started and keeps its record.
        log->add(name);
        records.push_back(std::move(callbacks));
        // The hook gets a reference into the vector, which a later push_back may invalidate. Hooks
        // that start a thread therefore copy the record into it. With no hook the operation stays
        // open until the test fires the kept record itself.
        if (hook) hook(records.back());
    }
};

class fake_manager_port_t : public IProductionProfileManagerPort, public fake_port_base_t {
public:
    // Camera is the default kind, and it appears as the number 2 in the expected event lines
    // below.
    explicit fake_manager_port_t(profile_kind_t kind = profile_kind_t::camera) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }
    void check(production_profile_check_callbacks_t callbacks) override {
        start("check", checks, on_check, std::move(callbacks));
    }
    void fetch(production_profile_run_callbacks_t callbacks) override {
        start("fetch", fetches, on_fetch, std::move(callbacks));
    }
    // Check and fetch share this one cancel, which is not told which of them to stop. It waits for
    // the port's lock, so a cancel from another thread is not logged while a port thread still
    // holds that lock.
    void cancel() override {
        std::lock_guard guard(lock);
        // Recorded before the log entry, so once wait_for has seen "cancel" the matching thread id
        // is already in the vector.
        cancel_threads.push_back(std::this_thread::get_id());
        log->add("cancel");
    }

    std::function<void(production_profile_check_callbacks_t&)> on_check;
    std::vector<std::thread::id> cancel_threads;  // guarded by `lock`
    std::function<void(production_profile_run_callbacks_t&)> on_fetch;
    // Records stay here in start order and are not removed, so a test can fire a late answer on a
    // request that has already ended: checks[0] is the first check, checks[1] the second.
    std::vector<production_profile_check_callbacks_t> checks;
    std::vector<production_profile_run_callbacks_t> fetches;

private:
    profile_kind_t kind_;
};

class fake_verifier_port_t : public IProductionProfileVerifierPort, public fake_port_base_t {
public:
    explicit fake_verifier_port_t(profile_kind_t kind = profile_kind_t::camera) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }
    void verify(production_profile_run_callbacks_t callbacks) override {
        start("verify", verifies, on_verify, std::move(callbacks));
    }
    // Takes only the log's mutex, so unlike the manager's cancel it does not wait for the port's
    // lock and keeps no thread id.
    void cancel() override { log->add("cancel"); }

    std::function<void(production_profile_run_callbacks_t&)> on_verify;
    std::vector<production_profile_run_callbacks_t> verifies;

private:
    profile_kind_t kind_;
};

class fake_bundle_port_t : public IProductionBundlePort, public fake_port_base_t {
public:
    void update(production_bundle_port_callbacks_t callbacks) override {
        start("update", updates, on_update, std::move(callbacks));
    }
    void cancel() override { log->add("cancel"); }

    std::function<void(production_bundle_port_callbacks_t&)> on_update;
    std::vector<production_bundle_port_callbacks_t> updates;
};

// What the workflow received, as lines such as "fetch progress 7 2 100 Alexa".
class workflow_log_t {
public:
    // The callbacks hold a plain pointer to this log, so a thread that fires them has to be joined
    // before the fixture goes out of scope.
    profile_check_callbacks_t check(std::function<void()> inside_result = nullptr) {
        profile_check_callbacks_t callbacks;
        callbacks.on_result = [this, inside_result](profile_check_result_t r) {
            add("check result " + ids(r.generation, r.kind) + " " + std::to_string(r.count));
            if (inside_result) inside_result();
        };
        callbacks.on_failure = [this](profile_update_failure_t f) { add("check " + failure(f)); };
        return callbacks;
    }
    profile_run_callbacks_t run(const std::string& name, std::function<void()> inside_progress = nullptr) {
        profile_run_callbacks_t callbacks;
        callbacks.on_progress = [this, name, inside_progress](profile_update_progress_t p) {
            // The name comes last, so an empty one leaves a trailing space, as in "fetch progress
            // 9 2 100 ".
            add(name + " progress " + ids(p.generation, p.kind) + " " + std::to_string(p.percent) + " " +
                p.profile_name);
            // Runs after the event is stored and the log's mutex is released, so the hook may
            // block or cancel the request without holding up other events.
            if (inside_progress) inside_progress();
        };
        callbacks.on_result = [this, name](profile_update_result_t r) {
            add(name + " result " + ids(r.generation, r.kind) + " " + std::to_string(r.count));
        };
        callbacks.on_failure = [this, name](profile_update_failure_t f) { add(name + " " + failure(f)); };
        return callbacks;
    }
    production_bundle_callbacks_t bundle() {
        production_bundle_callbacks_t callbacks;
        callbacks.on_progress = [this](production_bundle_progress_t p) {
            add("bundle progress " + std::to_string(p.generation) + " " + std::to_string(p.percent));
        };
        callbacks.on_result = [this](production_bundle_result_t r) {
            // Written as film/print/camera, so counts of {3, 2, 1} give "3/2/1". Three different
            // numbers make swapped fields visible.
            add("bundle result " + std::to_string(r.generation) + " " + std::to_string(r.counts.film) + "/" +
                std::to_string(r.counts.print) + "/" + std::to_string(r.counts.camera));
        };
        callbacks.on_failure = [this](production_bundle_failure_t f) {
            add("bundle failure " + std::to_string(f.generation) + " " + std::to_string(f.error.code) + " " +
                f.error.message);
        };
        return callbacks;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    static std::string ids(profile_update_generation_t generation, profile_kind_t kind) {
        // Generation first, then the kind as its enum number: generation 7 of a camera request
        // gives "7 2". Reordering the enum would change the expected lines in the tests.
        return std::to_string(generation) + " " + std::to_string(static_cast<int>(kind));
    }
    static std::string failure(const profile_update_failure_t& f) {
        // Reads as generation, kind, error code, message: "failure 1 2 2 no list today" is
        // generation 1, kind 2, code 2.
        return "failure " + ids(f.generation, f.kind) + " " + std::to_string(f.error.code) + " " + f.error.message;
    }
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

using strings = std::vector<std::string>;

// The tests share ownership of the ports with the services, so the port logs and kept records can
// still be read after a service is destroyed.
struct services_fixture_t {
    std::shared_ptr<fake_manager_port_t> manager = std::make_shared<fake_manager_port_t>();
    std::shared_ptr<fake_verifier_port_t> verifier = std::make_shared<fake_verifier_port_t>();
    std::shared_ptr<fake_bundle_port_t> bundle_port = std::make_shared<fake_bundle_port_t>();
    // Members are initialized in declaration order, so the ports must stay declared above the
    // services that are built from them.
    std::unique_ptr<ProductionProfileUpdateService> service =
        std::make_unique<ProductionProfileUpdateService>(manager, verifier);
    std::unique_ptr<ProductionBundleService> bundle = std::make_unique<ProductionBundleService>(bundle_port);
    workflow_log_t workflow;
};

TEST(ProductionServices, ConstructionNeedsPortsOfOneKind) {
    // Turns a construction into the text of its std::invalid_argument. If nothing is thrown, "no
    // exception" makes the comparison fail with a readable value; an exception of another type
    // escapes and fails the test.
    auto message = [](auto make) {
        try {
            make();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    const std::string same_kind = "Profile manager and verifier ports must have the same kind";
    EXPECT_EQ(message([] {
                  ProductionProfileUpdateService(std::make_shared<fake_manager_port_t>(profile_kind_t::film),
                                                 std::make_shared<fake_verifier_port_t>(profile_kind_t::print));
              }),
              same_kind);
    // A null port on either side is reported with the same message as two ports of different
    // kinds.
    EXPECT_EQ(message([] { ProductionProfileUpdateService(nullptr, std::make_shared<fake_verifier_port_t>()); }),
              same_kind);
    EXPECT_EQ(message([] { ProductionProfileUpdateService(std::make_shared<fake_manager_port_t>(), nullptr); }),
              same_kind);
    EXPECT_EQ(message([] { ProductionBundleService(nullptr); }), "Production bundle port must not be null");
    // Print is not the fakes' default kind, so this shows that the service takes its kind from the
    // ports.
    EXPECT_EQ(ProductionProfileUpdateService(std::make_shared<fake_manager_port_t>(profile_kind_t::print),
                                             std::make_shared<fake_verifier_port_t>(profile_kind_t::print))
                  .kind(),
              profile_kind_t::print);
}

// Each case runs on its own fixture, so the logs start empty and the record indexes start at 0.
TEST(ProductionServices, RequestHandleRules) {
    struct Case {
        const char* name;
        std::function<void(services_fixture_t&)> run;
    };
    const Case cases[] = {
        {"generation 0 starts nothing",
         [](services_fixture_t& f) {
             // Generation 0 is refused by all four operations: the handle is null and the port
             // logs stay empty, so a caller must check the handle before using it.
             EXPECT_EQ(f.service->check(0, f.workflow.check()), nullptr);
             EXPECT_EQ(f.service->fetch(0, f.workflow.run("fetch")), nullptr);
             EXPECT_EQ(f.service->verify(0, f.workflow.run("verify")), nullptr);
             EXPECT_EQ(f.bundle->update(0, f.workflow.bundle()), nullptr);
             EXPECT_TRUE(f.manager->log->calls().empty());
             EXPECT_TRUE(f.verifier->log->calls().empty());
             EXPECT_TRUE(f.bundle_port->log->calls().empty());
         }},
        {"a result before the start returns; cancel afterwards does nothing",
         [](services_fixture_t& f) {
             // The hook answers inside the port's start, before check() has returned a handle.
             // Generation 7, kind 2 and count 3 give "check result 7 2 3".
             f.manager->on_check = [](production_profile_check_callbacks_t& port) { port.result(3); };
             const auto handle = f.service->check(7, f.workflow.check());
             EXPECT_EQ(f.workflow.events(), strings{"check result 7 2 3"});
             ASSERT_NE(handle, nullptr);
             EXPECT_EQ(handle->generation(), 7u);
             EXPECT_FALSE(handle->is_cancelled());
             // The request has already ended with a result, so cancelling leaves is_cancelled()
             // false and the port sees no "cancel".
             handle->cancel();
             handle->cancel();
             EXPECT_FALSE(handle->is_cancelled());
             EXPECT_EQ(f.manager->log->calls(), strings{"check"});
         }},
        {"cancel twice reaches the port once; the port's late answers are dropped",
         [](services_fixture_t& f) {
             // No hook is set, so the fetch stays open and its record is fired by hand after the
             // cancel.
             const auto handle = f.service->fetch(4, f.workflow.run("fetch"));
             handle->cancel();
             handle->cancel();
             EXPECT_TRUE(handle->is_cancelled());
             f.manager->fetches[0].progress(10, "late");
             f.manager->fetches[0].result(1);
             f.manager->fetches[0].failure({3, "late"});
             EXPECT_TRUE(f.workflow.events().empty());
             EXPECT_EQ(f.manager->log->calls(), (strings{"fetch", "cancel"}));
         }},
        {"one terminal callback: a failure after a result is dropped",
         [](services_fixture_t& f) {
             const auto handle = f.service->verify(5, f.workflow.run("verify"));
             f.verifier->verifies[0].progress(50, "one");
             f.verifier->verifies[0].result(2);
             f.verifier->verifies[0].failure({4, "too late"});
             // Progress after the terminal callback is dropped as well, not just a second terminal
             // one.
             f.verifier->verifies[0].progress(60, "after the end");
             EXPECT_EQ(f.workflow.events(), (strings{"verify progress 5 2 50 one", "verify result 5 2 2"}));
             EXPECT_FALSE(handle->is_cancelled());
         }},
        {"a second check silences the first and cancels the port once before it starts",
         [](services_fixture_t& f) {
             const auto first = f.service->check(1, f.workflow.check());
             const auto second = f.service->check(2, f.workflow.check());
             EXPECT_TRUE(first->is_cancelled());
             EXPECT_FALSE(second->is_cancelled());
             EXPECT_EQ(f.manager->log->calls(), (strings{"check", "cancel", "check"}));
             // The answer of the replaced check, count 5, must not show up; only the 6 of the
             // second check reaches the workflow.
             f.manager->checks[0].result(5);
             f.manager->checks[1].result(6);
             EXPECT_EQ(f.workflow.events(), strings{"check result 2 2 6"});
             // The first is no longer current: cancelling it again reaches nothing.
             first->cancel();
             EXPECT_EQ(f.manager->log->count("cancel"), 1);
         }},
        {"a fetch after a finished check still cancels the port first; verify has its own slot",
         [](services_fixture_t& f) {
             // The check ends before it returns, yet the fetch that follows on the manager port
             // still sends "cancel" first. The verifier's log holds only "verify", so neither
             // manager operation disturbs it.
             f.manager->on_check = [](production_profile_check_callbacks_t& port) { port.result(1); };
             f.service->check(3, f.workflow.check());
             const auto verify = f.service->verify(3, f.workflow.run("verify"));
             f.service->fetch(3, f.workflow.run("fetch"));
             EXPECT_EQ(f.manager->log->calls(), (strings{"check", "cancel", "fetch"}));
             EXPECT_FALSE(verify->is_cancelled());
             EXPECT_EQ(f.verifier->log->calls(), strings{"verify"});
         }},
        {"progress is clamped to 100 and carries the generation and kind",
         [](services_fixture_t& f) {
             // The handle is thrown away here and the events still arrive, so a request does not
             // depend on the caller keeping its handle.
             f.service->fetch(9, f.workflow.run("fetch"));
             // 250 comes out as 100, while the name passes through unchanged. The bundle's
             // progress below is limited in the same way.
             f.manager->fetches[0].progress(250, "Alexa");
             f.manager->fetches[0].progress(100, "");
             f.bundle->update(9, f.workflow.bundle());
             f.bundle_port->updates[0].progress(250);
             f.bundle_port->updates[0].result({3, 2, 1});
             EXPECT_EQ(f.workflow.events(), (strings{"fetch progress 9 2 100 Alexa", "fetch progress 9 2 100 ",
                                                     "bundle progress 9 100", "bundle result 9 3/2/1"}));
         }},
        {"an exception while starting becomes the request's failure",
         [](services_fixture_t& f) {
             // A std::exception passes its what() on as the message; anything else, such as the
             // int and the string literal below, gets a fixed text for the operation. The codes
             // differ by operation: 2 for check, 3 for fetch, 4 for verify and 5 for the bundle.
             f.manager->on_check = [](auto&) { throw std::runtime_error("no list today"); };
             f.manager->on_fetch = [](auto&) { throw 42; };
             f.verifier->on_verify = [](auto&) { throw std::logic_error("no checksums"); };
             f.bundle_port->on_update = [](auto&) { throw "nothing standard"; };
             const auto handle = f.service->check(1, f.workflow.check());
             f.service->fetch(1, f.workflow.run("fetch"));
             f.service->verify(1, f.workflow.run("verify"));
             f.bundle->update(1, f.workflow.bundle());
             EXPECT_EQ(
                 f.workflow.events(),
                 (strings{"check failure 1 2 2 no list today", "fetch failure 1 2 3 Profile fetch could not be started",
                          "verify failure 1 2 4 no checksums",
                          "bundle failure 1 5 Production profile bundle update could not be started"}));
             ASSERT_NE(handle, nullptr);
             // A failed start is a finished request, not a cancelled one, and the caller still
             // gets a handle.
             EXPECT_FALSE(handle->is_cancelled());
         }},
        {"a port that reports and then throws: only its own failure counts",
         [](services_fixture_t& f) {
             f.manager->on_fetch = [](production_profile_run_callbacks_t& port) {
                 // This ends the request, so the exception thrown next finds it finished and adds
                 // no second failure.
                 port.failure({3, "disk full"});
                 throw std::runtime_error("and then this");
             };
             f.service->fetch(2, f.workflow.run("fetch"));
             EXPECT_EQ(f.workflow.events(), strings{"fetch failure 2 2 3 disk full"});
         }},
        {"cancel inside a progress callback reaches the port once, after the callback and off its thread",
         [](services_fixture_t& f) {
             // The progress callback needs the handle that fetch() is still about to return. It
             // waits on the future, which is filled as soon as fetch() is back.
             std::promise<request_handle_ptr_t> returned;
             const std::shared_future<request_handle_ptr_t> handle = returned.get_future().share();
             // Starts at -1 so that the expected 0 can only come from a callback that really ran.
             std::atomic<int> port_cancels_seen_inside{-1};
             std::thread worker;
             std::thread::id worker_id;
             f.manager->on_fetch = [&](production_profile_run_callbacks_t& port) {
                 // The record is copied because the hook's reference points into the port's
                 // vector. The thread cannot fire anything until start() has released the port's
                 // lock.
                 worker = std::thread([manager = f.manager, port] {
                     // The port's lock stays held after the callback returns,
                     // as a port's bookkeeping lock may be.
                     std::lock_guard guard(manager->lock);
                     port.progress(10, "first");
                     port.progress(20, "dropped");
                     port.result(1);
                     std::this_thread::sleep_for(30ms);
                 });
                 // Taken while the thread is joinable, since a joined std::thread no longer
                 // reports its id.
                 worker_id = worker.get_id();
             };
             returned.set_value(f.service->fetch(6, f.workflow.run("fetch", [&] {
                 handle.get()->cancel();
                 // Counted right after the cancel, still inside the callback: 0 shows that the
                 // port has not been called yet.
                 port_cancels_seen_inside = f.manager->log->count("cancel");
             })));
             worker.join();
             // The port's cancel runs on another thread and may come after the worker has ended,
             // so the test waits for it.
             ASSERT_TRUE(f.manager->log->wait_for("cancel", 1));
             // Leaves time for an unwanted second cancel to show up before the exact count is
             // checked.
             std::this_thread::sleep_for(20ms);
             EXPECT_EQ(port_cancels_seen_inside.load(), 0);
             EXPECT_EQ(f.manager->log->count("cancel"), 1);
             std::lock_guard guard(f.manager->lock);
             ASSERT_EQ(f.manager->cancel_threads.size(), 1u);
             EXPECT_NE(f.manager->cancel_threads[0], worker_id);
             EXPECT_EQ(f.workflow.events(), strings{"fetch progress 6 2 10 first"});
             EXPECT_TRUE(handle.get()->is_cancelled());
         }},
        {"destroying the service cancels the running fetch and both ports",
         [](services_fixture_t& f) {
             const auto handle = f.service->fetch(8, f.workflow.run("fetch"));
             // Copied so the port can still answer after the service is gone; that answer must be
             // dropped.
             const auto port = f.manager->fetches[0];
             f.service.reset();
             EXPECT_TRUE(handle->is_cancelled());
             // Once through the handle's step, once by the destructor.
             EXPECT_EQ(f.manager->log->calls(), (strings{"fetch", "cancel", "cancel"}));
             // The verifier is cancelled too, although no verify was started.
             EXPECT_EQ(f.verifier->log->calls(), strings{"cancel"});
             port.result(1);
             EXPECT_TRUE(f.workflow.events().empty());
             // The service is gone: a cancel of the handle reaches nothing.
             handle->cancel();
             EXPECT_EQ(f.manager->log->count("cancel"), 2);
         }},
    };
    for (const Case& c : cases) {
        // Adds the case name to the output of a failed expectation, which otherwise shows only the
        // line in the table.
        SCOPED_TRACE(c.name);
        services_fixture_t f;
        c.run(f);
    }
}

// A cancel issued inside a progress callback, on the port's thread with the
// port's lock held, while another thread starts a check on the same slot
// (holding the slot while it waits for the port's lock): neither waits for
// the other, and the port's thread never takes the slot while it holds its
// own lock (which ThreadSanitizer would report as a lock-order inversion).
TEST(ProductionServices, CancelInsideProgressWhileAnotherThreadStartsOnTheSlot) {
    // The outcome depends on how the threads interleave, so the scenario is repeated to meet more
    // orders.
    for (int round = 0; round < 20; ++round) {
        services_fixture_t f;
        std::mutex mutex;
        std::condition_variable changed;
        // Guarded by `mutex`. The starter waits on this flag and not on the notification alone, so
        // it also goes on if the notification came first.
        bool cancelled_inside = false;
        std::promise<request_handle_ptr_t> returned;
        const std::shared_future<request_handle_ptr_t> fetch = returned.get_future().share();
        std::thread port_thread;
        f.manager->on_fetch = [&](production_profile_run_callbacks_t& port) {
            port_thread = std::thread([&f, port] {
                // Held for the whole progress callback, including its sleep, so the check started
                // meanwhile has to wait inside the port's start().
                std::lock_guard guard(f.manager->lock);
                port.progress(30, "in work");
            });
        };
        returned.set_value(f.service->fetch(1, f.workflow.run("fetch", [&] {
            fetch.get()->cancel();
            std::unique_lock lock(mutex);
            cancelled_inside = true;
            changed.notify_all();
            // Released before the sleep; otherwise the starter could not wake up and reach the
            // service while the callback is still running.
            lock.unlock();
            // Give the other thread time to take the slot and wait for the port.
            std::this_thread::sleep_for(20ms);
        })));
        std::thread starter([&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return cancelled_inside; });
            lock.unlock();
            // Takes over the slot from the cancelled fetch. It can finish only after the port's
            // thread has left its callback, so a deadlock would show as a hang in the joins below.
            f.service->check(2, f.workflow.check());
        });
        starter.join();
        port_thread.join();
        // Both threads are joined, so the records can be read without the port's lock. at() throws
        // if the check did not reach the port.
        f.manager->checks.at(0).result(4);
        EXPECT_EQ(f.workflow.events(), (strings{"fetch progress 1 2 30 in work", "check result 2 2 4"}));
        EXPECT_TRUE(fetch.get()->is_cancelled());
        // The check's start asked the port to stop; the fetch's own step,
        // no longer current, reaches nothing.
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(f.manager->log->count("cancel"), 1);
    }
}

// A result from the port's thread racing with a cancel: either the result
// is delivered and the cancel does nothing, or the request is cancelled and
// silent; never both, never twice.
TEST(ProductionServices, ResultRacingWithCancelGivesOneOutcome) {
    // Many short rounds, so that both the result and the cancel get a chance to win.
    for (int round = 0; round < 200; ++round) {
        services_fixture_t f;
        const auto handle = f.service->check(3, f.workflow.check());
        const auto port = f.manager->checks.at(0);
        // If the result wins, the failure after it must be dropped; if the cancel wins, both must
        // be.
        std::thread answer([port] {
            port.result(1);
            port.failure({2, "second"});
        });
        handle->cancel();
        // Joined before anything is read, so the outcome can no longer change.
        answer.join();
        const auto events = f.workflow.events();
        if (handle->is_cancelled()) {
            EXPECT_TRUE(events.empty());
            // Read without waiting, so the test relies on a cancel issued outside a callback
            // having reached the port by the time cancel() returns.
            EXPECT_EQ(f.manager->log->count("cancel"), 1);
        } else {
            EXPECT_EQ(events, strings{"check result 3 2 1"});
            EXPECT_EQ(f.manager->log->count("cancel"), 0);
        }
    }
}

}  // namespace
}  // namespace vorlance::platform::fetcher
