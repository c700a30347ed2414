#pragma once
// The operation gate of a run and its request slots.
//
// A gate counts the service calls in progress (operations) and the code regions
// executing inside it (scopes: service calls and callback handlers). Once closed
// it refuses new operations but still counts scopes, so a callback that arrives
// while its run is being retired is waited for. Its idle continuations run on
// the thread whose exit leaves the gate idle, never under the gate's mutex.
//
// Each thread keeps a list of the scopes it is inside (innermost first). close()
// does not wait when the calling thread is inside a gate of the same owner: a
// callback whose publication finishes its own run closes that run's gate from
// inside it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "vorlance/platform/fetcher/ServicePorts.h"

namespace vorlance::platform::fetcher {

// A node of the continuation lists of gates and retirement barriers. next is
// set only by the list that queues the node.
struct workflow_continuation_t {
    std::function<void()> callable;
    std::shared_ptr<workflow_continuation_t> next;
};

using continuation_ptr_t = std::shared_ptr<workflow_continuation_t>;

inline continuation_ptr_t make_continuation(std::function<void()> callable) {
    return std::make_shared<workflow_continuation_t>(workflow_continuation_t{std::move(callable), nullptr});
}

// Runs a chain from its head in order, each node released after its callable
// returned; an exception of a callable is dropped and the next one still runs.
void run_continuation_chain(continuation_ptr_t head) noexcept;

// Releases a chain without running it, one node at a time (a long chain must
// not unwind through nested destructors).
void drop_continuation_chain(continuation_ptr_t head) noexcept;

// A list of continuations that owns its nodes through the head and the next
// links; not thread-safe (its owner's mutex guards it). Nodes still queued
// when the list goes are dropped unrun.
class continuation_list_t {
public:
    continuation_list_t() = default;
    ~continuation_list_t() { drop_continuation_chain(std::move(head_)); }
    continuation_list_t(const continuation_list_t&) = delete;
    continuation_list_t& operator=(const continuation_list_t&) = delete;

    // Links the node (and whatever is linked behind it) at the back.
    void append(continuation_ptr_t node);
    // Detaches the whole chain, head first; the list is empty afterwards.
    continuation_ptr_t take() noexcept;

private:
    continuation_ptr_t head_;
    workflow_continuation_t* tail_ = nullptr;
};

class workflow_operation_gate_t;

// A record on the stack of the code inside a gate.
struct workflow_gate_scope_t {
    workflow_operation_gate_t* gate = nullptr;
    workflow_gate_scope_t* previous = nullptr;
};

// The calling thread's innermost scope record, or null.
workflow_gate_scope_t* current_gate_scope() noexcept;

// Whether one of the calling thread's scope records names a gate of this owner.
bool is_inside_gate_of(const void* owner) noexcept;

class workflow_operation_gate_t {
public:
    // owner identifies the workflow state that created the run; it is only compared.
    explicit workflow_operation_gate_t(const void* owner) : owner_(owner) {}
    workflow_operation_gate_t(const workflow_operation_gate_t&) = delete;
    workflow_operation_gate_t& operator=(const workflow_operation_gate_t&) = delete;

    const void* owner() const noexcept { return owner_; }

    // False (and nothing changes) once the gate is closed.
    bool begin_operation();
    void end_operation() noexcept;
    // Counted whether or not the gate is closed.
    void enter_scope(workflow_gate_scope_t& record) noexcept;
    void exit_scope(workflow_gate_scope_t& record) noexcept;
    // Closes the gate for good and waits until it is idle, unless the calling
    // thread is inside a gate of the same owner. No time-out.
    void close();
    // Closes the gate; runs the continuation at once when the gate is idle,
    // else on the thread that leaves it idle, after the idle waiters were woken.
    void when_idle(continuation_ptr_t continuation);

    bool is_closed() const;
    uint64_t active_operations() const;
    uint64_t thread_scopes() const;

private:
    // Called with the lock held after a count was lowered; releases it.
    void leave_locked(std::unique_lock<std::mutex>& lock) noexcept;

    const void* const owner_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    continuation_list_t idle_continuations_;
    uint64_t active_operations_ = 0;
    uint64_t thread_scopes_ = 0;
    bool closed_ = false;
};

// Inside a gate for the lifetime of the object (the callback protocol).
class gate_scope_guard_t {
public:
    explicit gate_scope_guard_t(workflow_operation_gate_t& gate) : gate_(gate) {
        record_.gate = &gate;
        gate_.enter_scope(record_);
    }
    ~gate_scope_guard_t() { gate_.exit_scope(record_); }
    gate_scope_guard_t(const gate_scope_guard_t&) = delete;
    gate_scope_guard_t& operator=(const gate_scope_guard_t&) = delete;

private:
    workflow_operation_gate_t& gate_;
    workflow_gate_scope_t record_;
};

// One counted service call (the operation protocol): an operation and a scope,
// left in the order scope, operation, also while an exception propagates.
// entered() is false when the gate refused the operation; then nothing was entered.
class gate_operation_guard_t {
public:
    explicit gate_operation_guard_t(workflow_operation_gate_t& gate) : gate_(gate), entered_(gate.begin_operation()) {
        if (entered_) {
            record_.gate = &gate;
            gate_.enter_scope(record_);
        }
    }
    ~gate_operation_guard_t() {
        if (!entered_) return;
        gate_.exit_scope(record_);
        gate_.end_operation();
    }
    gate_operation_guard_t(const gate_operation_guard_t&) = delete;
    gate_operation_guard_t& operator=(const gate_operation_guard_t&) = delete;

    bool entered() const noexcept { return entered_; }

private:
    workflow_operation_gate_t& gate_;
    const bool entered_;
    workflow_gate_scope_t record_;
};

// Holds the handle of one issued request so that a retirement can cancel it.
class workflow_request_slot_t {
public:
    // An empty handle changes nothing; a handle attached after cancel() is
    // cancelled at once and not kept.
    void attach(request_handle_ptr_t handle);
    // Once: marks the slot cancelled and cancels the handle it held.
    void cancel();

    bool is_cancelled() const;
    bool has_handle() const;

private:
    mutable std::mutex mutex_;
    request_handle_ptr_t handle_;
    bool cancelled_ = false;
};

using request_slot_ptr_t = std::shared_ptr<workflow_request_slot_t>;

}  // namespace vorlance::platform::fetcher
