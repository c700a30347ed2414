/*
 * Pins down how workflow events turn one fetcher model into the next and how a snapshot follows
 * from a model. Events pass through reduce_snapshot, which returns an accepted flag with the
 * resulting model, or through apply_workflow_event, which keeps accepted results in a store;
 * derive_snapshot_flags then works out the result and the flags from the model alone. The
 * generation ties it together: a start or cancel must bring a newer one, while phase events must
 * match the model's. Many cases set phase statuses directly instead of replaying the events that
 * lead there. No thread, service or Qt object takes part.
 */
#include "vorlance/platform/fetcher/FetcherSnapshot.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vorlance::platform::fetcher {
namespace {

using S = fetcher_phase_status_t;
using T = workflow_event_type_t;
using R = fetcher_result_t;
using K = profile_kind_t;

// The mode is a plain byte in the run's configuration, so other values can be passed too; a row
// with mode 2 below shows what becomes of them.
constexpr uint8_t cloud = 0;
constexpr uint8_t production = 1;

// Builds the model a new run begins with by calling the real reset, which here takes the start
// event without the acceptance check. The default generation 5 is what the tables count from: 4 is
// stale, 6 is newer.
fetcher_model_t model_for(uint8_t mode, uint8_t kinds, profile_update_generation_t generation = 5) {
    workflow_event_t start;
    start.type = T::start;
    start.generation = generation;
    start.config = {mode, kinds};
    fetcher_model_t model;
    reset_snapshot_for_run(model, start);
    return model;
}

// Fills in what decides whether an event is accepted. The expected status is the one the sender
// believes the phase to have. Percent, total, name, error and config keep their defaults until a
// test sets them.
workflow_event_t event(T type, profile_update_generation_t generation, K kind = K::film, S expected = S::idle,
                       S next = S::idle) {
    workflow_event_t e;
    e.type = type;
    e.generation = generation;
    e.kind = kind;
    e.expected_status = expected;
    e.new_status = next;
    return e;
}

TEST(SnapshotStoreTest, StartsWithTheDefaultModelAndAStartableSnapshot) {
    fetcher_snapshot_store_t store;
    const fetcher_snapshot_t s = capture_snapshot(store);
    // The cast compares the model part alone and leaves the derived flags to the checks below.
    EXPECT_EQ(static_cast<const fetcher_model_t&>(s), fetcher_model_t{});
    // Before the first run the result reads running although nothing is busy and a start is
    // possible. Code that wants to know whether work is going on has to ask busy, not the result.
    EXPECT_EQ(s.result, R::running);
    EXPECT_FALSE(s.busy);
    EXPECT_FALSE(s.can_cancel);
    EXPECT_TRUE(s.can_start);
    EXPECT_FALSE(s.success);
}

TEST(SnapshotStoreTest, StoresOnlyAcceptedEventsAndKeepsSnapshotDerivedFromModel) {
    fetcher_snapshot_store_t store;
    // There is no run to cancel yet, so the newer generation 3 does not help, and the store must
    // stay at its default.
    EXPECT_FALSE(apply_workflow_event(store, event(T::cancel, 3)));
    EXPECT_EQ(capture_snapshot(store), derive_snapshot_flags(fetcher_model_t{}));

    workflow_event_t start = event(T::start, 3);
    start.config = {cloud, 1};
    ASSERT_TRUE(apply_workflow_event(store, start));
    // Compares the stored snapshot with one derived afresh from the stored model, which would
    // expose a store that updated one and not the other.
    EXPECT_EQ(capture_snapshot(store), derive_snapshot_flags(store.model));
    EXPECT_EQ(store.model.generation, 3u);
    EXPECT_TRUE(capture_snapshot(store).busy);

    // A repeated progress is still an accepted change.
    ASSERT_TRUE(apply_workflow_event(store, event(T::kind_transition, 3, K::film, S::pending, S::checking)));
    // Progress is refused while checking, and pending cannot jump to fetching, so film has to take
    // both steps first.
    ASSERT_TRUE(apply_workflow_event(store, event(T::kind_transition, 3, K::film, S::checking, S::fetching)));
    workflow_event_t progress = event(T::kind_progress, 3, K::film, S::fetching);
    progress.percent = 40;
    EXPECT_TRUE(apply_workflow_event(store, progress));
    EXPECT_TRUE(apply_workflow_event(store, progress));
    EXPECT_EQ(capture_snapshot(store).film.percent, 40u);
}

TEST(SnapshotModelTest, NewRunModels) {
    // The kinds byte is a set of bits: 5 is 1 + 4, film and camera. Bits beyond the three kinds
    // are cut off, so 0xFF becomes 7, and a production run takes all three whatever was asked for.
    struct Case {
        uint8_t mode, kinds;
        uint8_t kinds_after;
        S film, print, camera;
        bool production_present;
    };
    const Case cases[] = {
        {cloud, 0, 0, S::idle, S::idle, S::idle, false},
        {cloud, 5, 5, S::pending, S::idle, S::pending, false},
        {cloud, 0xFF, 7, S::pending, S::pending, S::pending, false},
        {production, 0, 7, S::idle, S::idle, S::idle, true},
        {production, 2, 7, S::idle, S::idle, S::idle, true},
        // Any mode other than production is modelled as a cloud run.
        {2, 3, 3, S::pending, S::pending, S::idle, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " kinds " << int(c.kinds));
        // Starts from a used model with an old percent and error, so the test would notice a reset
        // that keeps anything from the previous run.
        fetcher_model_t dirty = model_for(cloud, 7, 2);
        dirty.film.percent = 50;
        dirty.film.error = fetcher_error_t{2, "old"};
        workflow_event_t start = event(T::start, 9);
        start.config = {c.mode, c.kinds};
        reset_snapshot_for_run(dirty, start);
        EXPECT_EQ(dirty.generation, 9u);
        // The mode is stored as given, even the 2 that is treated as a cloud run.
        EXPECT_EQ(dirty.mode, c.mode);
        EXPECT_EQ(dirty.kinds, c.kinds_after);
        EXPECT_EQ(dirty.film.status, c.film);
        EXPECT_EQ(dirty.print.status, c.print);
        EXPECT_EQ(dirty.camera.status, c.camera);
        // Presence follows the stored bits rather than the requested ones: production with kinds 2
        // ends at 7, and 7 & 1 makes film present although it was not asked for.
        EXPECT_EQ(dirty.film.present, (c.kinds_after & 1) != 0);
        EXPECT_EQ(dirty.camera.present, (c.kinds_after & 4) != 0);
        EXPECT_EQ(dirty.film.percent, 0u);
        EXPECT_FALSE(dirty.film.error);
        EXPECT_EQ(dirty.production.present, c.production_present);
        // A production run begins in downloading at once, while its kinds stay present but idle
        // until the bundle is done. In a cloud run the phase is absent and idle.
        EXPECT_EQ(dirty.production.status, c.production_present ? S::downloading : S::idle);
    }
}

TEST(SnapshotModelTest, EmptyCloudRunHasEndedAtOnce) {
    // With kinds 0 there is no phase to wait for, so the run counts as succeeded right after the
    // reset and no further event is needed to end it.
    const fetcher_snapshot_t s = derive_snapshot_flags(model_for(cloud, 0));
    EXPECT_EQ(s.result, R::succeeded);
    EXPECT_FALSE(s.busy);
    EXPECT_TRUE(s.success);
    EXPECT_TRUE(s.can_start);
}

TEST(SnapshotReducerTest, AcceptanceRulesForEveryEventType) {
    // Model: a cloud run of generation 5 with film fetching and print checking,
    // unless a case says otherwise.
    fetcher_model_t running = model_for(cloud, 3);
    running.film.status = S::fetching;
    running.print.status = S::checking;
    fetcher_model_t ended = running;
    ended.film.status = S::done;
    ended.print.status = S::done;
    fetcher_model_t prod = model_for(production, 0);
    // Differs from prod in a single status, and that opens the kinds: idle to verifying is refused
    // for prod and accepted here.
    fetcher_model_t prod_done = prod;
    prod_done.production.status = S::done;
    // A default model still has generation 0, so a start with 0 is not newer and is refused.
    fetcher_model_t before_first_run;

    struct Case {
        const char* what;
        // A reference, so the models above have to outlive the table and must not be changed once
        // it is in use.
        const fetcher_model_t& model;
        workflow_event_t event;
        bool accepted;
    };
    // The rows fall short of acceptance in one respect where possible: generation, expected
    // status, presence of the kind, or a run that has ended. Against generation 5, a start with 6
    // passes and one with 5 does not, while a transition passes with 5 and not with 4 or 6. An
    // unknown kind such as 7 is not refused but lands on film.
    const Case cases[] = {
        {"start newer", running, event(T::start, 6), true},
        {"start same generation", running, event(T::start, 5), false},
        {"start older", running, event(T::start, 4), false},
        {"start generation 0", before_first_run, event(T::start, 0), false},
        {"start after end", ended, event(T::start, 6), true},
        {"cancel newer", running, event(T::cancel, 6), true},
        {"cancel same generation", running, event(T::cancel, 5), false},
        {"cancel before first run", before_first_run, event(T::cancel, 1), false},
        {"cancel after end", ended, event(T::cancel, 6), false},
        {"cancel generation 0", running, event(T::cancel, 0), false},
        {"transition", running, event(T::kind_transition, 5, K::film, S::fetching, S::verifying), true},
        {"transition stale", running, event(T::kind_transition, 4, K::film, S::fetching, S::verifying), false},
        {"transition future", running, event(T::kind_transition, 6, K::film, S::fetching, S::verifying), false},
        {"transition wrong expected", running, event(T::kind_transition, 5, K::film, S::checking, S::verifying), false},
        {"transition absent kind", running, event(T::kind_transition, 5, K::camera, S::idle, S::verifying), false},
        {"transition after end", ended, event(T::kind_transition, 5, K::film, S::done, S::verifying), false},
        {"kind 7 addresses film", running, event(T::kind_transition, 5, static_cast<K>(7), S::fetching, S::verifying),
         true},
        {"progress fetching", running, event(T::kind_progress, 5, K::film, S::fetching), true},
        {"progress checking", running, event(T::kind_progress, 5, K::print, S::checking), false},
        {"failure", running, event(T::kind_failure, 5, K::print, S::checking), true},
        {"failure wrong expected", running, event(T::kind_failure, 5, K::print, S::fetching), false},
        {"kind event while bundle downloads", prod, event(T::kind_transition, 5, K::film, S::idle, S::verifying),
         false},
        {"kind failure while bundle downloads", prod, event(T::kind_failure, 5, K::film, S::idle), false},
        {"kind event after bundle", prod_done, event(T::kind_transition, 5, K::film, S::idle, S::verifying), true},
        {"production transition", prod, event(T::production_transition, 5, K::film, S::downloading, S::done), true},
        {"production event in cloud run", running, event(T::production_transition, 5, K::film, S::downloading, S::done),
         false},
        {"download progress", prod, event(T::download_progress, 5, K::film, S::downloading), true},
        {"extract progress while downloading", prod, event(T::extract_progress, 5, K::film, S::downloading), false},
        {"production failure", prod, event(T::production_failure, 5, K::film, S::downloading), true},
        {"production failure stale", prod, event(T::production_failure, 4, K::film, S::downloading), false},
        {"production event after bundle done", prod_done, event(T::production_failure, 5, K::film, S::done), false},
        {"unknown type", running, event(static_cast<T>(9), 5), false},
    };
    for (const auto& c : cases) {
        const snapshot_reduction_t r = reduce_snapshot(c.model, c.event);
        // The flag means accepted, not different: a repeated progress that leaves the model equal
        // still counts as changed.
        EXPECT_EQ(r.changed, c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(r.model, c.model) << c.what << ": a refused event changes nothing";
        }
    }
}

TEST(SnapshotReducerTest, CloudTransitionTable) {
    // Checking may skip fetching and go straight to verifying. Failed and cancelled are missing as
    // targets because they are reached through failure and cancel events, not through transitions.
    const std::set<std::pair<S, S>> allowed = {{S::pending, S::checking},
                                               {S::checking, S::fetching},
                                               {S::checking, S::verifying},
                                               {S::fetching, S::verifying},
                                               {S::verifying, S::done}};
    const fetcher_model_t model = model_for(cloud, 7);
    // Tries all 100 pairs of the values 0 to 9, so whatever is not in the set is checked as
    // refused, including a step from a status to itself.
    for (int from = 0; from <= 9; ++from) {
        for (int to = 0; to <= 9; ++to) {
            const S a = static_cast<S>(from), b = static_cast<S>(to);
            EXPECT_EQ(is_kind_transition_allowed(model, a, b), allowed.count({a, b}) == 1) << from << " -> " << to;
        }
    }
}

TEST(SnapshotReducerTest, ProductionTransitionTableOpensOnlyOnceTheBundleIsDone) {
    // Production kinds start from idle, not pending, and have no checking or fetching, so a pair
    // valid in a cloud run such as pending to checking is refused here.
    const std::set<std::pair<S, S>> allowed = {{S::idle, S::verifying}, {S::verifying, S::done}};
    for (S bundle : {S::downloading, S::extracting, S::done, S::failed, S::cancelled}) {
        fetcher_model_t model = model_for(production, 0);
        model.production.status = bundle;
        for (int from = 0; from <= 9; ++from) {
            for (int to = 0; to <= 9; ++to) {
                const S a = static_cast<S>(from), b = static_cast<S>(to);
                // Both conditions are needed. With the bundle still extracting, or failed, even
                // idle to verifying is refused; with the bundle done, the two pairs of the set
                // pass.
                const bool expected = bundle == S::done && allowed.count({a, b}) == 1;
                EXPECT_EQ(is_kind_transition_allowed(model, a, b), expected)
                    << "bundle " << int(bundle) << ": " << from << " -> " << to;
            }
        }
    }
}

TEST(SnapshotReducerTest, CancelMovesRunningPhasesAndTheGenerationOnly) {
    fetcher_model_t model = model_for(cloud, 7);
    model.film.status = S::fetching;
    model.film.percent = 30;
    model.film.current_profile = "Film A";
    // A phase that has already ended, placed between two running ones, to show that the cancel
    // passes over it and keeps its error.
    model.print.status = S::failed;
    model.print.error = fetcher_error_t{2, "down"};
    // camera stays pending
    const snapshot_reduction_t r = reduce_snapshot(model, event(T::cancel, 8));
    ASSERT_TRUE(r.changed);
    // The model takes over the cancel's generation, 8 in place of 5, and so events still carrying
    // 5 no longer match.
    EXPECT_EQ(r.model.generation, 8u);
    EXPECT_EQ(r.model.film.status, S::cancelled);
    // Percent and profile name survive, so a cancelled phase still shows how far it had come.
    EXPECT_EQ(r.model.film.percent, 30u);
    EXPECT_EQ(r.model.film.current_profile, "Film A");
    EXPECT_EQ(r.model.print.status, S::failed);
    EXPECT_EQ(r.model.print.error, (fetcher_error_t{2, "down"}));
    EXPECT_EQ(r.model.camera.status, S::cancelled);
    // Cancelled outweighs the failed print phase.
    EXPECT_EQ(snapshot_overall_state(r.model), R::cancelled);

    // Late events of the cancelled run and of the cancel's own generation are stale.
    EXPECT_FALSE(reduce_snapshot(r.model, event(T::kind_transition, 5, K::film, S::fetching, S::verifying)).changed);
    EXPECT_FALSE(reduce_snapshot(r.model, event(T::kind_transition, 8, K::film, S::cancelled, S::verifying)).changed);

    // Idle has two meanings: in a cloud run it marks an absent kind, in a production run a present
    // one that waits for the bundle. The second sort has to be cancelled with the run.
    fetcher_model_t prod = model_for(production, 0);
    const snapshot_reduction_t p = reduce_snapshot(prod, event(T::cancel, 6));
    ASSERT_TRUE(p.changed);
    EXPECT_EQ(p.model.production.status, S::cancelled);
    EXPECT_EQ(p.model.film.status, S::cancelled) << "idle kinds are running too";
}

TEST(SnapshotReducerTest, KindFieldsTakenOverByTransitionsProgressAndFailures) {
    fetcher_model_t model = model_for(cloud, 1);
    // Feeds each result into the next call, so the steps below build on one another and cannot be
    // reordered.
    auto apply = [&](workflow_event_t e) {
        snapshot_reduction_t r = reduce_snapshot(model, e);
        model = r.model;
        return r.changed;
    };
    workflow_event_t check = event(T::kind_transition, 5, K::film, S::pending, S::checking);
    check.name = "first";
    ASSERT_TRUE(apply(check));
    EXPECT_EQ(model.film.current_profile, "first");

    workflow_event_t fetch = event(T::kind_transition, 5, K::film, S::checking, S::fetching);
    // The total arrives with the transition and must then last through progress and the later
    // steps, which carry none.
    fetch.total = 5;
    ASSERT_TRUE(apply(fetch));
    EXPECT_EQ(model.film.total, 5u);
    EXPECT_EQ(model.film.current_profile, "first") << "an empty name keeps the previous one";

    struct Progress {
        uint64_t percent;
        const char* name;
        uint64_t shown;
        const char* shown_name;
    };
    // Each row starts from what the one before left. 250 is capped to 100 and its empty name keeps
    // "A"; the last row goes from 100 down to 0, so a percent may fall as well as rise.
    for (const Progress& p : {Progress{10, "A", 10, "A"}, Progress{250, "", 100, "A"}, Progress{100, "B", 100, "B"},
                              Progress{0, "C", 0, "C"}}) {
        workflow_event_t e = event(T::kind_progress, 5, K::film, S::fetching);
        e.percent = p.percent;
        e.name = p.name;
        ASSERT_TRUE(apply(e));
        EXPECT_EQ(model.film.percent, p.shown) << p.percent;
        EXPECT_EQ(model.film.current_profile, p.shown_name) << p.percent;
        EXPECT_EQ(model.film.total, 5u) << "progress does not touch the total";
    }

    ASSERT_TRUE(apply(event(T::kind_transition, 5, K::film, S::fetching, S::verifying)));
    EXPECT_EQ(model.film.total, 5u) << "a total of 0 keeps the previous one";
    // The 0 comes from the last progress row.
    EXPECT_EQ(model.film.percent, 0u) << "a transition leaves the percent as it was";
    ASSERT_TRUE(apply(event(T::kind_transition, 5, K::film, S::verifying, S::done)));
    // Done sets the percent itself: it was 0 a step earlier and no progress came in between.
    EXPECT_EQ(model.film.percent, 100u) << "done shows 100 without any progress";
    EXPECT_EQ(snapshot_overall_state(model), R::succeeded);
}

TEST(SnapshotReducerTest, FirstFailureStaysAndAFailureWithoutErrorClearsIt) {
    fetcher_model_t model = model_for(cloud, 3);
    model.film.status = S::checking;
    // An error left on a phase that has not failed, to show that the first failure replaces it.
    model.film.error = fetcher_error_t{9, "stale"};
    model.print.status = S::checking;
    workflow_event_t first = event(T::kind_failure, 5, K::film, S::checking);
    first.error = fetcher_error_t{2, "first"};
    model = reduce_snapshot(model, first).model;
    // Expects failed, which is the phase's real status, and print is still checking, so neither a
    // wrong expectation nor an ended run explains the refusal.
    workflow_event_t second = event(T::kind_failure, 5, K::film, S::failed);
    second.error = fetcher_error_t{2, "second"};
    EXPECT_FALSE(reduce_snapshot(model, second).changed) << "the phase is terminal";
    EXPECT_EQ(model.film.error, (fetcher_error_t{2, "first"}));

    fetcher_model_t cleared = model;
    cleared.print.error = fetcher_error_t{4, "old"};
    // The event carries no error, and the old one is removed rather than kept. A failed phase may
    // therefore have no error at all, and readers must test for it.
    cleared = reduce_snapshot(cleared, event(T::kind_failure, 5, K::print, S::checking)).model;
    EXPECT_EQ(cleared.print.status, S::failed);
    EXPECT_FALSE(cleared.print.error);
}

TEST(SnapshotReducerTest, ProductionPhaseEvents) {
    struct Case {
        const char* what;
        S status;
        workflow_event_t event;
        bool accepted;
        S status_after;
        // The percents after the event. A refused event leaves both at the 0 the model started
        // with.
        uint64_t download, extract;
    };
    // Film merely fills the kind field; these events address the production phase.
    auto prod_event = [](T type, S expected, S next = S::idle, uint64_t percent = 0) {
        workflow_event_t e = event(type, 5, K::film, expected, next);
        e.percent = percent;
        return e;
    };
    // Leaving downloading sets the download percent to 100, whether the next status is extracting
    // or done, and extracting to done does the same for the extract percent. Failed is refused as
    // the target of a transition, since it needs a failure event. A failure that expects
    // downloading is refused once extraction has begun.
    const Case cases[] = {
        {"download to done", S::downloading, prod_event(T::production_transition, S::downloading, S::done), true,
         S::done, 100, 0},
        {"download to extract", S::downloading, prod_event(T::production_transition, S::downloading, S::extracting),
         true, S::extracting, 100, 0},
        {"extract to done", S::extracting, prod_event(T::production_transition, S::extracting, S::done), true, S::done,
         0, 100},
        {"download to failed by transition", S::downloading,
         prod_event(T::production_transition, S::downloading, S::failed), false, S::downloading, 0, 0},
        {"extract back to download", S::extracting, prod_event(T::production_transition, S::extracting, S::downloading),
         false, S::extracting, 0, 0},
        {"download progress capped", S::downloading, prod_event(T::download_progress, S::downloading, S::idle, 250),
         true, S::downloading, 100, 0},
        {"download progress while extracting", S::extracting,
         prod_event(T::download_progress, S::extracting, S::idle, 50), false, S::extracting, 0, 0},
        {"extract progress", S::extracting, prod_event(T::extract_progress, S::extracting, S::idle, 40), true,
         S::extracting, 0, 40},
        {"failure expected downloading once extracting", S::extracting,
         prod_event(T::production_failure, S::downloading), false, S::extracting, 0, 0},
        {"failure", S::extracting, prod_event(T::production_failure, S::extracting), true, S::failed, 0, 0},
    };
    for (const auto& c : cases) {
        fetcher_model_t model = model_for(production, 0);
        // Sets the status without going through a transition, which is why the rows that begin in
        // extracting show a download percent of 0 and not 100.
        model.production.status = c.status;
        const snapshot_reduction_t r = reduce_snapshot(model, c.event);
        EXPECT_EQ(r.changed, c.accepted) << c.what;
        EXPECT_EQ(r.model.production.status, c.status_after) << c.what;
        EXPECT_EQ(r.model.production.download_percent, c.download) << c.what;
        EXPECT_EQ(r.model.production.extract_percent, c.extract) << c.what;
    }
    fetcher_model_t model = model_for(production, 0);
    // The table compares no errors, so the one carried by a failure is checked here on its own.
    workflow_event_t failure = event(T::production_failure, 5, K::film, S::downloading);
    failure.error = fetcher_error_t{5, "bundle gone"};
    EXPECT_EQ(reduce_snapshot(model, failure).model.production.error, failure.error);
}

TEST(SnapshotReducerTest, OutcomeMatrix) {
    struct Case {
        const char* what;
        uint8_t mode, kinds;
        S production, film, print, camera;
        R result;
        bool busy;
    };
    const S x = S::idle;  // absent kinds keep idle
    // In a cloud run one running kind keeps the run running even beside a failed one, and failed
    // mixed with done gives partially failed. In a production run the bundle decides first: if it
    // failed, kinds that are done change nothing. After that the kinds count in the order film,
    // print, camera, and the first that is cancelled or running settles the result, so cancelled,
    // verifying, done is cancelled but verifying, cancelled, done is running.
    const Case cases[] = {
        {"cloud: all done", cloud, 7, x, S::done, S::done, S::done, R::succeeded, false},
        {"cloud: one still verifying", cloud, 7, x, S::done, S::verifying, S::failed, R::running, true},
        {"cloud: pending counts as running", cloud, 1, x, S::pending, x, x, R::running, true},
        {"cloud: failed and done", cloud, 7, x, S::failed, S::done, S::done, R::partially_failed, false},
        {"cloud: all failed", cloud, 3, x, S::failed, S::failed, x, R::failed, false},
        {"cloud: cancelled wins over failed", cloud, 7, x, S::cancelled, S::failed, S::done, R::cancelled, false},
        {"cloud: only absent kinds", cloud, 0, x, x, x, x, R::succeeded, false},
        {"production: downloading", production, 7, S::downloading, x, x, x, R::running, true},
        {"production: failed whatever the kinds", production, 7, S::failed, S::done, S::done, S::done, R::failed,
         false},
        {"production: cancelled", production, 7, S::cancelled, S::cancelled, S::cancelled, S::cancelled, R::cancelled,
         false},
        {"production: kinds still idle", production, 7, S::done, x, x, x, R::running, true},
        {"production: one failed", production, 7, S::done, S::failed, S::done, S::done, R::partially_failed, false},
        {"production: all failed", production, 7, S::done, S::failed, S::failed, S::failed, R::failed, false},
        {"production: all done", production, 7, S::done, S::done, S::done, S::done, R::succeeded, false},
        {"production: first cancelled before running", production, 7, S::done, S::cancelled, S::verifying, S::done,
         R::cancelled, false},
        {"production: first running before cancelled", production, 7, S::done, S::verifying, S::cancelled, S::done,
         R::running, true},
    };
    for (const auto& c : cases) {
        // Sets mode, kinds and presence; the statuses are then overwritten, which also allows
        // combinations that the events would not produce.
        fetcher_model_t model = model_for(c.mode, c.kinds);
        model.production.status = c.production;
        model.film.status = c.film;
        model.print.status = c.print;
        model.camera.status = c.camera;
        const fetcher_snapshot_t s = derive_snapshot_flags(model);
        EXPECT_EQ(s.result, c.result) << c.what;
        EXPECT_EQ(s.busy, c.busy) << c.what;
        // Start and cancel exclude each other: a busy run can be cancelled and not restarted, an
        // ended one the other way round.
        EXPECT_EQ(s.can_cancel, c.busy) << c.what;
        EXPECT_EQ(s.can_start, !c.busy) << c.what;
        // Success includes a partly failed run, so it does not mean that no kind failed. Callers
        // that need this have to look at the result.
        EXPECT_EQ(s.success, c.result == R::succeeded || c.result == R::partially_failed) << c.what;
    }
    // In the table above running and busy go together; a model that has not seen a run reads
    // running without being busy.
    EXPECT_EQ(snapshot_overall_state(fetcher_model_t{}), R::running) << "before the first run";
}

}  // namespace
}  // namespace vorlance::platform::fetcher
