#pragma once
// Retiring a run: close its gate, wait until no thread is inside it, cancel its
// outstanding requests, and only then let the next run begin. Retirements
// complete strictly in the order in which they were made: each one waits on the
// barrier of the one before it, and fires its own barrier when it is complete.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "vorlance/platform/fetcher/WorkflowGate.h"

namespace vorlance::platform::fetcher {

// A fire-once barrier with a list of continuations. Continuations added before
// it fires run in order on the firing thread; one added later runs at once on
// the thread that adds it. None runs under the barrier's lock.
class workflow_retirement_barrier_t {
public:
    workflow_retirement_barrier_t() = default;
    workflow_retirement_barrier_t(const workflow_retirement_barrier_t&) = delete;
    workflow_retirement_barrier_t& operator=(const workflow_retirement_barrier_t&) = delete;

    void fire() noexcept;
    void add_continuation(continuation_ptr_t continuation);
    // Returns once the barrier has fired. No time-out.
    void wait();
    bool has_fired() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable fired_condition_;
    continuation_list_t pending_;
    bool fired_ = false;
};

using barrier_ptr_t = std::shared_ptr<workflow_retirement_barrier_t>;

struct workflow_retirement_plan_t {
    barrier_ptr_t previous_barrier;   // must fire before this retirement starts
    barrier_ptr_t barrier;            // fires when this retirement is complete
    continuation_ptr_t continuation;  // the retirement itself; empty when there was no run
};

struct profile_update_workflow_state_t;
struct workflow_run_t;

// Prepares the retirement of run (may be empty) with the state's lock held:
// only makes objects and links them to the state; nothing runs here.
workflow_retirement_plan_t append_retirement_locked(profile_update_workflow_state_t& state,
                                                    std::shared_ptr<workflow_run_t> run,
                                                    std::vector<request_slot_ptr_t> slots);

// Sets the plan going; called without the state's lock.
void run_retirement_plan(workflow_retirement_plan_t plan);

}  // namespace vorlance::platform::fetcher
