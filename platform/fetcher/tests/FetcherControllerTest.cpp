// The fetcher controller: close, phase errors once per run, destruction, and
// whole runs whose services call back from worker threads.

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeServices.h"
#include "QtPump.h"
#include "vorlance/platform/fetcher/FetcherController.h"

namespace vorlance::platform::fetcher {
namespace {

using testing::factory_script_t;
using testing::fake_request_t;
using testing::operation_t;
using testing::pump;
using testing::pump_until;
using testing::worker_t;
using S = fetcher_phase_status_t;
using R = fetcher_result_t;
using K = profile_kind_t;

// The first field is 0 for a cloud run and 1 for a production run. The second is a bit mask of
// kinds: 1 film, 2 print, 4 camera, so cloud(1 | 4) asks for film and camera.
constexpr fetcher_config_t cloud(uint8_t kinds) {
    return {0, kinds};
}

// Records each signal of a controller in the order it is emitted. The connections name no receiver
// object, so Qt calls the lambdas directly on the emitting thread; that is why the thread ids they
// store tell where a signal came from. A fake that has been given no hook leaves its request open,
// and a test then answers it by hand or through answer_from_worker.
class FetcherControllerTest : public ::testing::Test {
protected:
    void SetUp() override { make_controller(); }

    void make_controller() {
        controller = std::make_unique<FetcherController>();
        QObject::connect(controller.get(), &FetcherController::snapshotChanged, [this](fetcher_snapshot_t s) {
            // Signals are kept as text so that one vector shows their order across the three kinds
            // of signal. The number is the enum value: 0 while running, 1 after success, 4 after a
            // cancel.
            emitted.push_back("snapshot " + std::to_string(int(s.result)));
            snapshots.push_back(s);
            threads.push_back(std::this_thread::get_id());
        });
        QObject::connect(controller.get(), &FetcherController::errorOccurred, [this](fetcher_error_t e) {
            emitted.push_back("error " + std::to_string(e.code) + " " + e.message);
            threads.push_back(std::this_thread::get_id());
        });
        QObject::connect(controller.get(), &FetcherController::finished, [this](fetcher_result_t r) {
            emitted.push_back("finished " + std::to_string(int(r)));
            threads.push_back(std::this_thread::get_id());
        });
    }

    bool finished() const {
        for (const auto& s : emitted) {
            // rfind with position 0 can match only at the start of the string, which makes it a
            // prefix test; an error message that contains the word does not count.
            if (s.rfind("finished", 0) == 0) return true;
        }
        return false;
    }
    // A snapshot from before a start also has the result running, so this turns true only through
    // a run that has reached its end. The empty check keeps back() valid.
    bool run_ended() const { return !snapshots.empty() && snapshots.back().result != R::running; }

    // Services that answer every request from the worker thread.
    void answer_from_worker(uint64_t film_count) {
        for (K kind : {K::film, K::print, K::camera}) {
            auto& service = *fake->service(kind);
            // Only film can report something to fetch. Print and camera get a count of 0 and go
            // straight from check to verify.
            const uint64_t count = kind == K::film ? film_count : 0;
            service.before_return(operation_t::check, [this, kind, count](fake_request_t& r) {
                // The job copies the callbacks and the generation out of r, because it runs later
                // on the worker and must not depend on the request reference passed to the hook.
                worker.post([c = r.check, g = r.generation, kind, count] { c.on_result({g, kind, count}); });
            });
            for (operation_t op : {operation_t::fetch, operation_t::verify}) {
                service.before_return(op, [this, kind](fake_request_t& r) {
                    worker.post([c = r.run, g = r.generation, kind] {
                        c.on_progress({g, kind, 50, "Profile"});
                        // Deliberately out of range: 400 percent and an empty profile name. The
                        // cloud run test expects that no snapshot exceeds 100 and that the name
                        // "Profile" from the report before stays.
                        c.on_progress({g, kind, 400, ""});
                        c.on_result({g, kind, 1});
                    });
                });
            }
        }
        fake->bundle()->before_return(operation_t::update, [this](fake_request_t& r) {
            worker.post([c = r.bundle, g = r.generation] {
                c.on_progress({g, 70});
                // The three counts become the totals of film, print and camera, in that order.
                c.on_result({g, {4, 5, 6}});
            });
        });
    }

    // The worker outlives the controller: jobs still queued when the controller
    // goes post into a dispatcher that is shut down.
    worker_t worker;
    std::shared_ptr<testing::fake_factory_t> fake = std::make_shared<testing::fake_factory_t>();
    std::vector<std::string> emitted;
    std::vector<fetcher_snapshot_t> snapshots;
    std::vector<std::thread::id> threads;
    // Declared last and so destroyed first: a signal emitted during its destruction still finds
    // the vectors that the lambdas write to.
    std::unique_ptr<FetcherController> controller;
};

TEST_F(FetcherControllerTest, FreshControllerShowsNoRun) {
    const fetcher_snapshot_t s = controller->snapshot();
    EXPECT_EQ(s.generation, 0u);
    EXPECT_FALSE(s.film.present || s.print.present || s.camera.present || s.production.present);
    EXPECT_TRUE(s.can_start);
    // Before a first run the result is already running, so generation 0 is what tells that nothing
    // was started.
    EXPECT_EQ(s.result, R::running);
}

TEST_F(FetcherControllerTest, InitializeRefusesANullFactory) {
    // A plain try block instead of EXPECT_THROW, because the message is checked as well as the
    // type.
    try {
        controller->initialize(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Fetcher service factory must not be null");
    }
}

TEST_F(FetcherControllerTest, CloseBeforeStartFinishesWithRunningLater) {
    controller->close();
    EXPECT_TRUE(emitted.empty()) << "finished comes through the event loop";
    ASSERT_TRUE(pump_until([&] { return finished(); }));
    // Without a run there is nothing to cancel: no snapshot is emitted, and finished carries 0,
    // the value of running.
    EXPECT_EQ(emitted, std::vector<std::string>{"finished 0"});
}

TEST_F(FetcherControllerTest, CloseWhileCheckingCancelsAtOnceAndFinishesLater) {
    controller->initialize(fake);
    // The services have no hooks here, so both checks stay open until close cancels them.
    ASSERT_EQ(controller->start(cloud(1 | 4)), 1u);
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().film.status, S::checking);
    emitted.clear();
    controller->close();
    // Comparing the whole vector shows that both kinds are cancelled in one snapshot, not in one
    // each, and that finished has not come yet.
    ASSERT_EQ(emitted, std::vector<std::string>{"snapshot 4"}) << "the cancellation is shown before close returns";
    EXPECT_EQ(snapshots.back().film.status, S::cancelled);
    EXPECT_EQ(snapshots.back().camera.status, S::cancelled);
    EXPECT_EQ(fake->service(K::film)->last(operation_t::check).handle->cancel_count(), 1);
    ASSERT_TRUE(pump_until([&] { return finished(); }));
    EXPECT_EQ(emitted.back(), "finished 4");

    // Closed for good.
    emitted.clear();
    controller->close();
    EXPECT_EQ(controller->start(cloud(1)), 0u);
    EXPECT_FALSE(controller->cancel());
    // An open controller throws on a null factory. A closed one ignores the call, so the closed
    // check has to come before the null check.
    EXPECT_NO_THROW(controller->initialize(nullptr));
    // Gives a wrongly queued second finished the chance to arrive; without pumping, the check
    // below would pass for the wrong reason.
    pump();
    EXPECT_TRUE(emitted.empty()) << "no second finished, no snapshot";
}

TEST_F(FetcherControllerTest, CloseFromASnapshotHandlerShowsTheCancelAfterThatHandler) {
    controller->initialize(fake);
    bool closed = false;
    // Connected after the recorder of the fixture. Qt calls slots in the order of connection, so
    // the recorder has already stored the checking snapshot when this handler runs.
    QObject::connect(controller.get(), &FetcherController::snapshotChanged, [&](fetcher_snapshot_t s) {
        if (!closed && s.film.status == S::checking) {
            closed = true;
            controller->close();
            // Had close emitted the cancellation from inside this handler, the recorder would
            // already hold it as the last snapshot.
            EXPECT_EQ(snapshots.back().film.status, S::checking) << "no nested delivery";
        }
    });
    controller->start(cloud(1));
    // No pumping is needed: the postponed snapshot is delivered before start returns.
    EXPECT_EQ(snapshots.back().film.status, S::cancelled);
    ASSERT_TRUE(pump_until([&] { return finished(); }));
    EXPECT_EQ(emitted.back(), "finished 4");
}

TEST_F(FetcherControllerTest, KindFailureIsReportedOncePerRunBeforeItsSnapshot) {
    fake->script(K::print, factory_script_t::throw_standard);
    controller->initialize(fake);
    controller->start(cloud(1 | 2));
    // ..., print checking, then the error right before the snapshot that shows it.
    auto error_at = std::find(emitted.begin(), emitted.end(), "error 2 no service for you");
    ASSERT_NE(error_at, emitted.end());
    // Keeps the dereference below from reading past the end if the error were the last entry.
    ASSERT_NE(error_at + 1, emitted.end());
    EXPECT_EQ(*(error_at + 1), "snapshot 0");
    EXPECT_EQ(snapshots.back().print.status, S::failed);

    // Answers the check by hand for generation 1. A count of 0 means nothing to fetch, so film
    // moves on to verifying, and new snapshots appear that still contain the failed print.
    fake->service(K::film)->last(operation_t::check).check.on_result({1, K::film, 0});
    ASSERT_TRUE(pump_until([&] { return snapshots.back().film.status == S::verifying; }));
    EXPECT_EQ(std::count(emitted.begin(), emitted.end(), "error 2 no service for you"), 1)
        << "later snapshots still show the failure but report nothing";

    // The same failure in the next run is reported again.
    controller->start(cloud(1 | 2));
    EXPECT_EQ(std::count(emitted.begin(), emitted.end(), "error 2 no service for you"), 2);
}

TEST_F(FetcherControllerTest, FailuresOfTwoKindsAreEachReportedOnceInKindOrder) {
    // Both kinds fail while their services are made, film first.
    fake->script(K::film, factory_script_t::null);
    fake->script(K::camera, factory_script_t::throw_other);
    controller->initialize(fake);
    controller->start(cloud(1 | 4));
    std::vector<std::string> errors;
    for (const auto& s : emitted) {
        if (s.rfind("error", 0) == 0) errors.push_back(s);
    }
    // Both failures have code 2, so only the text tells a null service from a thrown object that
    // is not a standard exception.
    EXPECT_EQ(errors, (std::vector<std::string>{"error 2 Profile update service is unavailable",
                                                "error 2 Profile service creation failed with an unknown exception"}));
    // Neither kind has a service to go on with, so the run has already failed when start returns,
    // without any pumping.
    EXPECT_EQ(snapshots.back().result, R::failed);
}

TEST_F(FetcherControllerTest, CloseAfterASucceededRunOnlyFinishes) {
    answer_from_worker(0);
    controller->initialize(fake);
    controller->start(cloud(2));
    ASSERT_TRUE(pump_until([&] { return run_ended(); }));
    const size_t before = snapshots.size();
    controller->close();
    ASSERT_TRUE(pump_until([&] { return finished(); }));
    // The run is already over, so close has nothing to cancel and must not show its last state
    // again.
    EXPECT_EQ(snapshots.size(), before);
    EXPECT_EQ(emitted.back(), "finished 1");
}

TEST_F(FetcherControllerTest, DestroyedRightAfterCloseNeverFinishes) {
    controller->initialize(fake);
    controller->start(cloud(1));
    controller->close();
    // The finished signal is still waiting in the event loop here and must go away with the
    // controller. The snapshots emitted earlier remain, so the test looks for finished and not for
    // an empty vector.
    controller.reset();
    pump();
    EXPECT_FALSE(finished());
}

TEST_F(FetcherControllerTest, DestroyedWhileRequestsAreInFlightDropsTheirResults) {
    controller->initialize(fake);
    controller->start(cloud(1));
    // A copy of the request, so its callbacks can still be called once the controller is gone.
    const auto check = fake->service(K::film)->last(operation_t::check);
    controller.reset();
    // The generation matches and a count of 3 would normally lead to a fetch, so a fetch count of
    // 0 shows that the result was dropped because of the destruction.
    std::thread late([&] { check.check.on_result({1, K::film, 3}); });
    late.join();
    pump();
    EXPECT_EQ(fake->service(K::film)->count(operation_t::fetch), 0u);
}

TEST_F(FetcherControllerTest, CloudRunEndToEndWithWorkerThreadCallbacks) {
    answer_from_worker(2);
    controller->initialize(fake);
    ASSERT_EQ(controller->start(cloud(1 | 2 | 4)), 1u);
    ASSERT_TRUE(pump_until([&] { return run_ended(); }));
    const fetcher_snapshot_t last = snapshots.back();
    EXPECT_EQ(last.result, R::succeeded);
    EXPECT_TRUE(last.success);
    for (K kind : {K::film, K::print, K::camera}) {
        EXPECT_EQ(kind_phase(last, kind).status, S::done);
        EXPECT_EQ(kind_phase(last, kind).percent, 100u);
        EXPECT_EQ(kind_phase(last, kind).current_profile, "Profile");
    }
    EXPECT_EQ(last.film.total, 2u);
    EXPECT_EQ(fake->service(K::film)->count(operation_t::fetch), 1u);
    // The check found 0 print profiles, so the fetch is skipped, yet print still ends as done
    // through its verification.
    EXPECT_EQ(fake->service(K::print)->count(operation_t::fetch), 0u);
    for (const auto& s : snapshots) {
        for (K kind : {K::film, K::print, K::camera}) EXPECT_LE(kind_phase(s, kind).percent, 100u);
    }
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id()) << "every signal on the controller's thread";
    controller->close();
    ASSERT_TRUE(pump_until([&] { return finished(); }));
    EXPECT_EQ(emitted.back(), "finished 1");
}

TEST_F(FetcherControllerTest, ProductionRunEndToEndWithWorkerThreadCallbacks) {
    answer_from_worker(0);
    controller->initialize(fake);
    // The kind mask is 0, yet film, print and camera all end as done below: a production run does
    // not take its kinds from the mask.
    ASSERT_EQ(controller->start({1, 0}), 1u);
    ASSERT_TRUE(pump_until([&] { return run_ended(); }));
    const fetcher_snapshot_t last = snapshots.back();
    EXPECT_EQ(last.result, R::succeeded);
    EXPECT_EQ(last.production.status, S::done);
    // The bundle reported no more than 70, so the 100 comes from its successful result.
    EXPECT_EQ(last.production.download_percent, 100u);
    EXPECT_EQ(last.film.total, 4u);
    EXPECT_EQ(last.print.total, 5u);
    EXPECT_EQ(last.camera.total, 6u);
    for (K kind : {K::film, K::print, K::camera}) {
        EXPECT_EQ(kind_phase(last, kind).status, S::done);
        EXPECT_EQ(fake->service(kind)->count(operation_t::check), 0u);
    }
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(FetcherControllerTest, SignalsTravelThroughQueuedConnections) {
    QObject receiver;
    std::vector<fetcher_result_t> results;
    // Unlike the connections of the fixture, a queued one copies the argument into an event. That
    // works only if Qt's meta-type system knows the result type; otherwise the wait below would
    // time out.
    QObject::connect(
        controller.get(), &FetcherController::finished, &receiver, [&](fetcher_result_t r) { results.push_back(r); },
        Qt::QueuedConnection);
    controller->close();
    ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<fetcher_result_t>{R::running});
}

}  // namespace
}  // namespace vorlance::platform::fetcher
