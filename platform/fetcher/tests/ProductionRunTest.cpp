// Production runs: the bundle is downloaded and installed, then every kind is
// verified; the bundle stage's failures and a kind whose service is missing.

#include <gtest/gtest.h>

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

class ProductionRunTest : public EngineFixture {
protected:
    // Looks up the latest update request anew on each call and returns it by value, so a test can
    // keep a copy and replay late callbacks from it.
    fake_request_t update() { return bundle().last(operation_t::update); }
};

TEST_F(ProductionRunTest, BundleThenVerificationOfEveryKind) {
    ASSERT_EQ(start_production(), 1u);
    // Only the bundle service exists so far. The kinds' services are created after the bundle
    // result, as the longer list further down shows.
    EXPECT_EQ(factory->created(), (std::vector<std::string>{"bundle"}));
    ASSERT_EQ(bundle().count(operation_t::update), 1u);
    EXPECT_EQ(update().generation, 1u);
    const fetcher_snapshot_t started = snapshot();
    // 7 is the sum of the kind bits, 1 for film, 2 for print and 4 for camera. The kinds belong to
    // the run from its start but wait in idle.
    EXPECT_EQ(started.kinds, 7u);
    EXPECT_EQ(started.production.status, S::downloading);
    for (K kind : {K::film, K::print, K::camera}) EXPECT_EQ(phase(started, kind).status, S::idle);

    update().bundle.on_progress({1, 30});
    EXPECT_EQ(snapshot().production.download_percent, 30u);
    update().bundle.on_progress({1, 250});
    EXPECT_EQ(snapshot().production.download_percent, 100u);

    // The counts stand in the order film, print, camera and become the totals of the
    // verifications: 12 for film and 3 for camera, while print keeps its initial 0.
    update().bundle.on_result({1, {12, 0, 3}});
    const fetcher_snapshot_t verifying = snapshot();
    EXPECT_EQ(verifying.production.status, S::done);
    EXPECT_EQ(verifying.production.extract_percent, 0u);
    EXPECT_EQ(verifying.film.status, S::verifying);
    EXPECT_EQ(verifying.film.total, 12u);
    EXPECT_EQ(verifying.print.total, 0u) << "a count of 0 leaves the total as it was";
    EXPECT_EQ(verifying.camera.total, 3u);
    EXPECT_EQ(factory->created(), (std::vector<std::string>{"bundle", "0", "1", "2"}));
    // After a bundle the kinds go from idle directly to verifying, so each service sees one verify
    // call and no check.
    for (K kind : {K::film, K::print, K::camera}) {
        ASSERT_EQ(service(kind).count(operation_t::verify), 1u);
        EXPECT_EQ(service(kind).count(operation_t::check), 0u);
    }

    const size_t before = recorder.size();
    update().bundle.on_progress({1, 10});
    EXPECT_EQ(recorder.size(), before) << "progress after the result is refused";

    // The counts of 1 match none of the totals 12, 0 and 3, and the kinds still end as done: a
    // result is not compared with the total.
    for (K kind : {K::film, K::print, K::camera}) service(kind).last(operation_t::verify).run.on_result({1, kind, 1});
    EXPECT_EQ(snapshot().result, R::succeeded);
}

TEST_F(ProductionRunTest, CameraServiceMissingAfterTheBundleGivesPartlyFailed) {
    // Has to be set before the bundle result arrives, because that callback is what asks the
    // factory for the camera service.
    factory->script(K::camera, factory_script_t::null);
    ASSERT_EQ(start_production(), 1u);
    update().bundle.on_result({1, {1, 1, 1}});
    EXPECT_EQ(snapshot().camera.status, S::failed);
    // A missing kind service fails its own kind with code 4 while film and print carry on. A
    // missing bundle service gives code 5 and ends the whole run.
    EXPECT_EQ(snapshot().camera.error, (fetcher_error_t{4, "Profile update service is unavailable"}));
    service(K::film).last(operation_t::verify).run.on_result({1, K::film, 1});
    service(K::print).last(operation_t::verify).run.on_failure({1, K::print, {4, "checksum"}});
    EXPECT_EQ(snapshot().result, R::partially_failed);
}

TEST_F(ProductionRunTest, StaleResultStartsNoVerification) {
    ASSERT_EQ(start_production(), 1u);
    update().bundle.on_result({9, {1, 1, 1}});
    EXPECT_EQ(snapshot().production.status, S::downloading);
    EXPECT_EQ(factory->created().size(), 1u);
}

TEST_F(ProductionRunTest, CancelWhileDownloadingCancelsTheUpdate) {
    ASSERT_EQ(start_production(), 1u);
    const auto request = update();
    EXPECT_TRUE(workflow->cancel_workflow_run());
    EXPECT_EQ(request.handle->cancel_count(), 1);
    EXPECT_EQ(snapshot().production.status, S::cancelled);
    EXPECT_EQ(snapshot().result, R::cancelled);
    // The late calls carry the run's own generation 1, so the cancel is the reason they are
    // refused. Without it the result would start three verifications.
    const size_t before = recorder.size();
    request.bundle.on_progress({1, 50});
    request.bundle.on_result({1, {1, 1, 1}});
    request.bundle.on_failure({1, {5, "late"}});
    EXPECT_EQ(recorder.size(), before);
    EXPECT_EQ(factory->created().size(), 1u);
}

TEST_F(ProductionRunTest, ResultFromAWorkerThreadVerifiesThere) {
    ASSERT_EQ(start_production(), 1u);
    const auto request = update();
    std::thread::id worker_id;
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        // The verifications start inside this call, on the thread that makes it. A caller that
        // needs one fixed thread has to queue the callbacks before they get here.
        request.bundle.on_result({1, {2, 2, 2}});
    });
    worker.join();
    EXPECT_EQ(service(K::camera).last(operation_t::verify).thread, worker_id);
    EXPECT_EQ(snapshot().camera.status, S::verifying);
}

// One way for the bundle stage to fail and the error the snapshot must then show. The name becomes
// part of the test's name, so each row needs its own.
struct bundle_failure_t {
    const char* name;
    std::function<void(testing::fake_factory_t&)> script;
    fetcher_error_t error;
    // Set where a handle came back but was turned down. False means that the cancel count is not
    // looked at, not that it must be 0.
    bool handle_cancelled = false;
};

class ProductionFailureTest : public ProductionRunTest, public ::testing::WithParamInterface<bundle_failure_t> {};

TEST_P(ProductionFailureTest, BundleStageFails) {
    GetParam().script(*factory);
    // The start still returns generation 1 although the stage fails within it: callers learn of
    // the failure from the snapshot, not from the return value.
    ASSERT_EQ(start_production(), 1u);
    const fetcher_snapshot_t s = snapshot();
    EXPECT_EQ(s.production.status, S::failed);
    EXPECT_EQ(s.production.error, GetParam().error);
    EXPECT_EQ(s.result, R::failed);
    for (K kind : {K::film, K::print, K::camera}) EXPECT_EQ(phase(s, kind).status, S::idle) << "no kind leaves idle";
    EXPECT_TRUE(current_run()->gate->is_closed());
    if (GetParam().handle_cancelled) {
        EXPECT_EQ(update().handle->cancel_count(), 1);
    }
}

// A standard exception keeps its own text, any other gets a fixed one, and both carry code 5. An
// error reported by the service itself passes through unchanged, here with code 6.
INSTANTIATE_TEST_SUITE_P(
    Bundle, ProductionFailureTest,
    ::testing::Values(
        bundle_failure_t{"NoService",
                         [](auto& f) { f.script_bundle(factory_script_t::null); },
                         {5, "Production bundle service is unavailable"}},
        bundle_failure_t{"FactoryThrowsStandard",
                         [](auto& f) { f.script_bundle(factory_script_t::throw_standard); },
                         {5, "no service for you"}},
        bundle_failure_t{"FactoryThrowsOther",
                         [](auto& f) { f.script_bundle(factory_script_t::throw_other); },
                         {5, "Production bundle service creation failed with an unknown exception"}},
        bundle_failure_t{"NoHandle",
                         [](auto& f) { f.bundle()->script(operation_t::update, start_script_t::empty); },
                         {5, "Production bundle update could not be started"}},
        bundle_failure_t{"HandleOfAnotherGeneration",
                         [](auto& f) { f.bundle()->script(operation_t::update, start_script_t::wrong_generation); },
                         {5, "Production bundle update could not be started"},
                         true},
        bundle_failure_t{"UpdateThrowsStandard",
                         [](auto& f) { f.bundle()->script(operation_t::update, start_script_t::throw_standard); },
                         {5, "update exploded"}},
        bundle_failure_t{"UpdateThrowsOther",
                         [](auto& f) { f.bundle()->script(operation_t::update, start_script_t::throw_other); },
                         {5, "Production bundle update failed with an unknown exception"}},
        bundle_failure_t{"ServiceReportsFailure",
                         [](auto& f) {
                             // Reports the failure from inside update, before its handle is
                             // returned, so the engine has to take a terminal callback while its
                             // own start call is still on the stack.
                             f.bundle()->before_return(operation_t::update, [](fake_request_t& r) {
                                 r.bundle.on_failure({r.generation, {6, "archive broken"}});
                             });
                         },
                         {6, "archive broken"}}),
    [](const ::testing::TestParamInfo<bundle_failure_t>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlance::platform::fetcher
