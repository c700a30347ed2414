#include "vorlance/platform/fetcher/WorkflowRetirement.h"

#include <utility>

#include "vorlance/platform/fetcher/WorkflowEngine.h"

namespace vorlance::platform::fetcher {

void workflow_retirement_barrier_t::fire() noexcept {
    continuation_ptr_t chain;
    {
        std::lock_guard lock(mutex_);
        if (fired_) return;
        fired_ = true;
        chain = pending_.take();
        fired_condition_.notify_all();
    }
    run_continuation_chain(std::move(chain));
}

void workflow_retirement_barrier_t::add_continuation(continuation_ptr_t continuation) {
    if (!continuation) return;
    {
        std::lock_guard lock(mutex_);
        if (!fired_) {
            pending_.append(std::move(continuation));
            return;
        }
    }
    run_continuation_chain(std::move(continuation));
}

void workflow_retirement_barrier_t::wait() {
    std::unique_lock lock(mutex_);
    fired_condition_.wait(lock, [this] { return fired_; });
}

bool workflow_retirement_barrier_t::has_fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

workflow_retirement_plan_t append_retirement_locked(profile_update_workflow_state_t& state,
                                                    std::shared_ptr<workflow_run_t> run,
                                                    std::vector<request_slot_ptr_t> slots) {
    if (!run) return {state.last_barrier, state.last_barrier, nullptr};

    auto barrier = std::make_shared<workflow_retirement_barrier_t>();
    // Cancels the requests once the gate is idle, then completes the retirement.
    // A handle whose cancel throws breaks its contract; the barrier still fires,
    // or every later start, cancel and close would wait for it forever.
    auto cancelling = make_continuation([slots = std::move(slots), barrier]() mutable {
        std::vector<request_slot_ptr_t> taken = std::move(slots);
        for (const auto& slot : taken) {
            try {
                slot->cancel();
            } catch (...) {
            }
        }
        taken.clear();
        barrier->fire();
    });
    // Closes the run's gate to new operations and hands the cancelling step to it.
    auto closing = make_continuation([run = std::move(run), cancelling = std::move(cancelling)]() mutable {
        continuation_ptr_t step = std::move(cancelling);
        if (step) run->gate->when_idle(std::move(step));
    });
    workflow_retirement_plan_t plan{state.last_barrier, barrier, std::move(closing)};
    state.last_barrier = std::move(barrier);
    return plan;
}

void run_retirement_plan(workflow_retirement_plan_t plan) {
    if (plan.continuation) plan.previous_barrier->add_continuation(std::move(plan.continuation));
}

}  // namespace vorlance::platform::fetcher
