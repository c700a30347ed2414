#pragma once
// A workflow engine over the fake factory, with a recording observer, for the
// engine's tests. The fakes are used without the queued wrappers, so a callback
// a test fires runs the engine's handler at once, on the firing thread.

#include <gtest/gtest.h>

#include <memory>

#include "FakeServices.h"
#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher::testing {

class EngineFixture : public ::testing::Test {
protected:
    static constexpr uint8_t film_bit = 1, print_bit = 2, camera_bit = 4;

    void SetUp() override { make_workflow(); }

    void make_workflow() { workflow = make_workflow_state(store, factory, recorder.observer()); }

    profile_update_generation_t start_cloud(uint8_t kinds) { return workflow->start_workflow_run({0, kinds}); }
    profile_update_generation_t start_production() { return workflow->start_workflow_run({1, 0}); }

    const state_ptr_t& state() const { return workflow->state(); }
    run_ptr_t current_run() const {
        std::lock_guard lock(state()->mutex);
        return state()->current_run;
    }
    bool state_closed() const {
        std::lock_guard lock(state()->mutex);
        return state()->closed;
    }
    fetcher_snapshot_t snapshot() const { return capture_snapshot(store); }
    const fetcher_kind_phase_t& phase(const fetcher_snapshot_t& s, profile_kind_t kind) const {
        return kind_phase(s, kind);
    }

    fake_profile_service_t& service(profile_kind_t kind) { return *factory->service(kind); }
    fake_bundle_service_t& bundle() { return *factory->bundle(); }

    // Seeds the store as if a run of this generation had been shown.
    void seed_generation(profile_update_generation_t generation) {
        std::lock_guard lock(store.mutex);
        store.model.generation = generation;
        store.snapshot = derive_snapshot_flags(store.model);
    }

    // Declared in this order so that the workflow closes before the store and
    // the recorder go.
    fetcher_snapshot_store_t store;
    snapshot_recorder_t recorder;
    std::shared_ptr<fake_factory_t> factory = std::make_shared<fake_factory_t>();
    std::unique_ptr<profile_update_workflow_t> workflow;
};

}  // namespace vorlance::platform::fetcher::testing
