// Cloud runs: each selected kind is checked, fetched when there is something to
// fetch, and verified; failures of every stage, stale and foreign payloads,
// cancellation and payloads from other threads.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "EngineFixture.h"

namespace vorlance::platform::fetcher {
namespace {

using testing::EngineFixture;
using testing::factory_script_t;
using testing::fake_request_t;
using testing::operation_t;
using testing::start_script_t;
using S = fetcher_phase_status_t;
using R = fetcher_result_t;
using K = profile_kind_t;

// Shared by the plain tests and the failure table. Tests play the service: they take a recorded
// request and call its handlers by hand, so each stage advances exactly when the test says so.
class CloudRunTest : public EngineFixture {
protected:
    fake_request_t last(K kind, operation_t op) { return service(kind).last(op); }
};

// Walks three kinds through one run at different speeds: film takes the full path of check, fetch
// and verify, while print and camera skip the fetch. The run must stay open until the last of them
// is verified.
TEST_F(CloudRunTest, ChecksAllKindsFirstThenEachKindMovesOnByItself) {
    ASSERT_EQ(start_cloud(film_bit | print_bit | camera_bit), 1u);
    const auto created = factory->created();
    EXPECT_EQ(created, (std::vector<std::string>{"0", "1", "2"})) << "film, print media, camera, none waiting";
    for (K kind : {K::film, K::print, K::camera}) {
        EXPECT_EQ(service(kind).count(operation_t::check), 1u);
        EXPECT_EQ(last(kind, operation_t::check).generation, 1u);
        EXPECT_EQ(phase(snapshot(), kind).status, S::checking);
    }

    // Film has five profiles to fetch.
    last(K::film, operation_t::check).check.on_result({1, K::film, 5});
    EXPECT_EQ(snapshot().film.status, S::fetching);
    EXPECT_EQ(snapshot().film.total, 5u);
    ASSERT_EQ(service(K::film).count(operation_t::fetch), 1u);
    const auto fetch = last(K::film, operation_t::fetch);
    fetch.run.on_progress({1, K::film, 20, "Film A"});
    // Out-of-range progress is capped, 250 becoming 100, and an empty name keeps the one shown
    // before.
    fetch.run.on_progress({1, K::film, 250, ""});
    EXPECT_EQ(snapshot().film.percent, 100u);
    EXPECT_EQ(snapshot().film.current_profile, "Film A");
    // The odd count of 99 would show up in the total if it were used; the total must stay at the 5
    // found by the check.
    fetch.run.on_result({1, K::film, 99});
    EXPECT_EQ(snapshot().film.status, S::verifying);
    EXPECT_EQ(snapshot().film.total, 5u) << "the fetch result's count is not read";
    // The fetch handler is still callable after its stage ended, so the stage itself has to be
    // compared, not just kind and generation.
    fetch.run.on_progress({1, K::film, 50, "late"});
    EXPECT_EQ(snapshot().film.current_profile, "Film A") << "progress of a stage that is over is ignored";

    // Print media has nothing to fetch: straight to verifying.
    last(K::print, operation_t::check).check.on_result({1, K::print, 0});
    EXPECT_EQ(snapshot().print.status, S::verifying);
    EXPECT_EQ(snapshot().print.total, 0u);
    EXPECT_EQ(service(K::print).count(operation_t::fetch), 0u);
    ASSERT_EQ(service(K::print).count(operation_t::verify), 1u);

    // Verification reports its own progress, so the percentage falls from the fetch's 100 to 40.
    last(K::film, operation_t::verify).run.on_progress({1, K::film, 40, "Film B"});
    EXPECT_EQ(snapshot().film.percent, 40u);
    last(K::film, operation_t::verify).run.on_result({1, K::film, 5});
    last(K::print, operation_t::verify).run.on_result({1, K::print, 0});
    EXPECT_EQ(snapshot().film.status, S::done);
    EXPECT_EQ(snapshot().film.percent, 100u);
    EXPECT_EQ(snapshot().result, R::running) << "camera is still checking";

    last(K::camera, operation_t::check).check.on_result({1, K::camera, 0});
    // Taken before the final result so the run object can still be inspected once it has ended.
    run_ptr_t run = current_run();
    last(K::camera, operation_t::verify).run.on_result({1, K::camera, 1});
    EXPECT_EQ(snapshot().result, R::succeeded);
    EXPECT_FALSE(run->active);
    EXPECT_TRUE(run->gate->is_closed());
    EXPECT_TRUE(run->request_slots.empty());
    // Zero cancels separates a run that finished from one that was retired, where each slot's
    // handle would be cancelled.
    EXPECT_EQ(last(K::camera, operation_t::verify).handle->cancel_count(), 0) << "an ended run's handles are released";

    // Late callbacks of a finished run change nothing.
    const size_t before = recorder.size();
    last(K::film, operation_t::verify).run.on_result({1, K::film, 5});
    // A count of 3 would start a fetch if the handler still had any effect, which the fetch count
    // below would reveal.
    last(K::camera, operation_t::check).check.on_result({1, K::camera, 3});
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(service(K::camera).count(operation_t::fetch), 0u);
    EXPECT_FALSE(recorder.nested());
}

// Each of the first three payloads has one thing wrong: another kind, generation 7 instead of 1,
// or a failure for another kind. None may reach the observer or start a request.
TEST_F(CloudRunTest, ForeignAndStalePayloadsAreIgnored) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    const auto check = last(K::film, operation_t::check);
    const size_t before = recorder.size();
    check.check.on_result({1, K::camera, 5});
    check.check.on_result({7, K::film, 5});
    check.check.on_failure({1, K::print, {2, "not mine"}});
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(service(K::film).count(operation_t::fetch), 0u);
    EXPECT_EQ(service(K::film).count(operation_t::verify), 0u);
    // The correct payload still works afterwards, so ignoring the bad ones did not use up the
    // handler.
    check.check.on_result({1, K::film, 0});
    EXPECT_EQ(snapshot().film.status, S::verifying);
}

TEST_F(CloudRunTest, CancelDuringFetchDropsLatePayloadsAndIssuesNothingMore) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    last(K::film, operation_t::check).check.on_result({1, K::film, 2});
    const auto fetch = last(K::film, operation_t::fetch);
    EXPECT_TRUE(workflow->cancel_workflow_run());
    // The cancel has already reached the handle here, because cancel_workflow_run waits for the
    // retirement when called from outside the workflow.
    EXPECT_EQ(fetch.handle->cancel_count(), 1);
    // Measured after the cancel, which publishes a snapshot of its own.
    const size_t before = recorder.size();
    fetch.run.on_progress({1, K::film, 50, "late"});
    fetch.run.on_result({1, K::film, 2});
    fetch.run.on_failure({1, K::film, {3, "late"}});
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(service(K::film).count(operation_t::verify), 0u);
    EXPECT_EQ(snapshot().film.status, S::cancelled);
}

// Closing the gate alone leaves the run active, so issue_request gets its slot but is refused at
// the gate and returns an empty optional. That must not be taken for a failed start: film stays in
// checking with no error.
TEST_F(CloudRunTest, GateClosedBeforeTheRequestIssuesNothingAndRecordsNothing) {
    // The hook closes the gate during service creation, after the run has started but before its
    // check is issued.
    factory->before_create([this] { current_run()->gate->close(); });
    ASSERT_EQ(start_cloud(film_bit), 1u);
    EXPECT_EQ(service(K::film).count(operation_t::check), 0u);
    EXPECT_EQ(snapshot().film.status, S::checking);
    EXPECT_FALSE(snapshot().film.error);
}

// The copied request keeps its handlers callable after the workflow is gone. They must notice that
// and neither touch the store nor ask for a verification.
TEST_F(CloudRunTest, HandlersOfADestroyedWorkflowHaveNoEffect) {
    ASSERT_EQ(start_cloud(film_bit), 1u);
    last(K::film, operation_t::check).check.on_result({1, K::film, 1});
    const auto fetch = last(K::film, operation_t::fetch);
    // Taken before the workflow is destroyed, so the comparison also shows that closing publishes
    // no cancel.
    const fetcher_snapshot_t before = snapshot();
    workflow.reset();
    fetch.run.on_progress({1, K::film, 10, "x"});
    fetch.run.on_result({1, K::film, 1});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(service(K::film).count(operation_t::verify), 0u);
}

// The worker drives the rest of the run alone: film's empty check issues a verify, print fails,
// and film's verify ends the run with one success and one failure. No other thread is delivering,
// so both the new request and the last snapshot must come from the worker.
TEST_F(CloudRunTest, PayloadsFromAnotherThreadAreDeliveredThere) {
    ASSERT_EQ(start_cloud(film_bit | print_bit), 1u);
    const auto film = last(K::film, operation_t::check);
    const auto print = last(K::print, operation_t::check);
    std::thread::id worker_id;
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        film.check.on_result({1, K::film, 0});
        print.check.on_failure({1, K::print, {2, "offline"}});
        // The verify request already exists, since it was issued inside the film check's handler
        // two lines above.
        last(K::film, operation_t::verify).run.on_result({1, K::film, 0});
    });
    worker.join();
    EXPECT_EQ(snapshot().result, R::partially_failed);
    EXPECT_EQ(recorder.threads().back(), worker_id);
    EXPECT_EQ(last(K::film, operation_t::verify).thread, worker_id);
}

// Three threads race to end the same run, repeated for ten rounds to vary the timing. Whichever
// kind finishes last must produce the one succeeded snapshot, and the observer must never be
// entered again while it is running.
TEST_F(CloudRunTest, ConcurrentCallbacksOfAllKindsFinishTheRunOnce) {
    for (int round = 0; round < 10; ++round) {
        const profile_update_generation_t g = start_cloud(film_bit | print_bit | camera_bit);
        for (K kind : {K::film, K::print, K::camera}) {
            // The hook answers the verify before its start call returns, so each thread takes its
            // kind from check to done within one callback. The stage must thus accept a result
            // while its handle has not yet been attached.
            service(kind).before_return(operation_t::verify, [kind](fake_request_t& r) {
                r.run.on_progress({r.generation, kind, 50, "p"});
                r.run.on_result({r.generation, kind, 0});
            });
        }
        std::vector<std::thread> threads;
        for (K kind : {K::film, K::print, K::camera}) {
            const auto check = last(kind, operation_t::check);
            // The request is captured by value, so each thread has its own copy of the handlers.
            threads.emplace_back([check, kind, g] { check.check.on_result({g, kind, 0}); });
        }
        for (auto& t : threads) t.join();
        const auto snapshots = recorder.snapshots();
        int finished = 0;
        // The recorder keeps the snapshots of earlier rounds, so only those of this round's
        // generation are counted.
        for (const auto& s : snapshots) finished += s.generation == g && s.result == R::succeeded;
        EXPECT_EQ(finished, 1) << "round " << round;
        EXPECT_FALSE(recorder.nested());
    }
}

// The launch compares the mode with production alone, so a value such as 2 takes the cloud path
// and respects the kind selection: only film's service is created.
TEST_F(CloudRunTest, ModeOtherThanProductionRunsAsACloudRun) {
    ASSERT_EQ(workflow->start_workflow_run({2, film_bit}), 1u);
    EXPECT_EQ(factory->created(), (std::vector<std::string>{"0"}));
    last(K::film, operation_t::check).check.on_result({1, K::film, 0});
    last(K::film, operation_t::verify).run.on_result({1, K::film, 0});
    EXPECT_EQ(snapshot().result, R::succeeded);
}

// One row per way a stage can fail. Film fails; print media, also selected,
// goes on untouched.
struct failure_case_t {
    // Becomes the last part of the test's name, so it must be unique in the table and contain only
    // letters, digits or underscores.
    const char* name;
    // Sets up the fault in the fake factory or service; it runs before the start, as the check is
    // issued during the start itself.
    std::function<void(EngineFixture&, testing::fake_factory_t&)> script;
    // Drives film from `checking` to the stage that fails (nothing for the check).
    operation_t stage;
    // Compared in full, both code and text.
    fetcher_error_t error;
    // True where the service returns a handle of the wrong generation: the engine refuses it but
    // must still cancel it, or the request would go on with no owner.
    bool returned_handle_cancelled = false;
};

// Adds the table's parameter to the cloud fixture, so its helpers work here too.
class CloudRunFailureTest : public CloudRunTest, public ::testing::WithParamInterface<failure_case_t> {};

TEST_P(CloudRunFailureTest, KindFailsWithTheStagesError) {
    const failure_case_t& c = GetParam();
    c.script(*this, *factory);
    ASSERT_EQ(start_cloud(film_bit | print_bit), 1u);
    if (c.stage != operation_t::check) {
        // The count picks the stage: 3 leads to a fetch, while 0 skips straight to verification.
        // Rows that fail in the check need no push, as the start alone triggers them.
        last(K::film, operation_t::check).check.on_result({1, K::film, c.stage == operation_t::fetch ? 3u : 0u});
    }
    const fetcher_snapshot_t s = snapshot();
    EXPECT_EQ(s.film.status, S::failed);
    EXPECT_EQ(s.film.error, c.error);
    EXPECT_EQ(s.print.status, S::checking) << "the other kind goes on";
    EXPECT_EQ(service(K::print).count(operation_t::check), 1u);
    // One failed kind does not end the run while print is still checking.
    EXPECT_EQ(s.result, R::running);
    if (c.returned_handle_cancelled) {
        EXPECT_EQ(last(K::film, c.stage).handle->cancel_count(), 1);
    }

    // The failure is reported once, and nothing further starts for the kind.
    const size_t fetches = service(K::film).count(operation_t::fetch);
    // Failing print as well ends the run. With no kind succeeding the result is failed, unlike the
    // partial failure when film succeeds.
    last(K::print, operation_t::check).check.on_failure({1, K::print, {2, "print down"}});
    EXPECT_EQ(snapshot().result, R::failed);
    EXPECT_EQ(service(K::film).count(operation_t::fetch), fetches);
}

// Makes creation of film's service go wrong; print's is left alone, which is what allows the test
// to expect it to go on.
std::function<void(EngineFixture&, testing::fake_factory_t&)> factory_script(factory_script_t script) {
    return [script](EngineFixture&, testing::fake_factory_t& f) { f.script(K::film, script); };
}

// Makes one start call of film's service misbehave; the other operations keep working, so the run
// can reach the stage under test.
std::function<void(EngineFixture&, testing::fake_factory_t&)> start_script(operation_t op, start_script_t script) {
    return [op, script](EngineFixture&, testing::fake_factory_t& f) { f.service(K::film)->script(op, script); };
}

// The service reports the failure itself, before its start call returns.
std::function<void(EngineFixture&, testing::fake_factory_t&)> reported(operation_t op, uint8_t code) {
    return [op, code](EngineFixture&, testing::fake_factory_t& f) {
        f.service(K::film)->before_return(op, [code](fake_request_t& r) {
            profile_update_failure_t failure{r.generation, K::film, {code, "service says no"}};
            // A check has its own set of handlers, while fetch and verify share the other, so the
            // failure must go to the set that was filled.
            if (r.operation == operation_t::check) {
                r.check.on_failure(failure);
            } else {
                r.run.on_failure(failure);
            }
        });
    };
}

// The error code follows the stage: 2 for service creation and check, 3 for fetch, 4 for verify. A
// standard exception keeps its own text, while any other gets the stage name plus a fixed phrase
// from make_stage_failure. A missing handle and one of another generation give the same message,
// because issue_request turns the second into the first after cancelling it.
INSTANTIATE_TEST_SUITE_P(
    Stages, CloudRunFailureTest,
    ::testing::Values(
        failure_case_t{"NoService",
                       factory_script(factory_script_t::null),
                       operation_t::check,
                       {2, "Profile update service is unavailable"}},
        failure_case_t{"ServiceOfAnotherKind",
                       factory_script(factory_script_t::wrong_kind),
                       operation_t::check,
                       {2, "Profile update service is unavailable"}},
        failure_case_t{"FactoryThrowsStandard",
                       factory_script(factory_script_t::throw_standard),
                       operation_t::check,
                       {2, "no service for you"}},
        failure_case_t{"FactoryThrowsOther",
                       factory_script(factory_script_t::throw_other),
                       operation_t::check,
                       {2, "Profile service creation failed with an unknown exception"}},
        failure_case_t{"CheckNoHandle",
                       start_script(operation_t::check, start_script_t::empty),
                       operation_t::check,
                       {2, "Profile update check could not be started"}},
        failure_case_t{"CheckHandleOfAnotherGeneration",
                       start_script(operation_t::check, start_script_t::wrong_generation),
                       operation_t::check,
                       {2, "Profile update check could not be started"},
                       true},
        failure_case_t{"CheckThrowsStandard",
                       start_script(operation_t::check, start_script_t::throw_standard),
                       operation_t::check,
                       {2, "check exploded"}},
        failure_case_t{"CheckThrowsOther",
                       start_script(operation_t::check, start_script_t::throw_other),
                       operation_t::check,
                       {2, "Profile update check failed with an unknown exception"}},
        failure_case_t{
            "CheckReportsFailure", reported(operation_t::check, 2), operation_t::check, {2, "service says no"}},
        failure_case_t{"FetchNoHandle",
                       start_script(operation_t::fetch, start_script_t::empty),
                       operation_t::fetch,
                       {3, "Profile fetch could not be started"}},
        failure_case_t{"FetchHandleOfAnotherGeneration",
                       start_script(operation_t::fetch, start_script_t::wrong_generation),
                       operation_t::fetch,
                       {3, "Profile fetch could not be started"},
                       true},
        failure_case_t{"FetchThrowsStandard",
                       start_script(operation_t::fetch, start_script_t::throw_standard),
                       operation_t::fetch,
                       {3, "fetch exploded"}},
        failure_case_t{"FetchThrowsOther",
                       start_script(operation_t::fetch, start_script_t::throw_other),
                       operation_t::fetch,
                       {3, "Profile fetch failed with an unknown exception"}},
        failure_case_t{
            "FetchReportsFailure", reported(operation_t::fetch, 3), operation_t::fetch, {3, "service says no"}},
        failure_case_t{"VerifyNoHandle",
                       start_script(operation_t::verify, start_script_t::empty),
                       operation_t::verify,
                       {4, "Profile verification could not be started"}},
        failure_case_t{"VerifyHandleOfAnotherGeneration",
                       start_script(operation_t::verify, start_script_t::wrong_generation),
                       operation_t::verify,
                       {4, "Profile verification could not be started"},
                       true},
        failure_case_t{"VerifyThrowsStandard",
                       start_script(operation_t::verify, start_script_t::throw_standard),
                       operation_t::verify,
                       {4, "verify exploded"}},
        failure_case_t{"VerifyThrowsOther",
                       start_script(operation_t::verify, start_script_t::throw_other),
                       operation_t::verify,
                       {4, "Profile verification failed with an unknown exception"}},
        failure_case_t{
            "VerifyReportsFailure", reported(operation_t::verify, 4), operation_t::verify, {4, "service says no"}}),
    [](const ::testing::TestParamInfo<failure_case_t>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlance::platform::fetcher
