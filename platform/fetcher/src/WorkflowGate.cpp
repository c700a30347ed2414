/*
 * Counts the work going on inside a run and holds back continuations until that work has drained.
 * Operations and thread scopes are counted under one mutex; whoever brings both counts to zero
 * takes the waiting chain, wakes blocked closers, and runs the chain on its own thread after
 * unlocking. Each thread also keeps a linked stack of its open scopes, so closing code can tell
 * when it would be waiting for itself. Request slots remember a cancel, so a handle that arrives
 * later is cancelled on arrival.
 */
#include "vorlance/platform/fetcher/WorkflowGate.h"

#include <utility>

namespace vorlance::platform::fetcher {
namespace {

thread_local workflow_gate_scope_t* tls_current_scope = nullptr;

}  // namespace

void run_continuation_chain(continuation_ptr_t head) noexcept {
    while (head) {
        // The rest is detached before the callable runs, so resetting this node does not destroy
        // its successors.
        continuation_ptr_t next = std::move(head->next);
        try {
            if (head->callable) head->callable();
        } catch (...) {
            // A continuation's failure must not stop the ones behind it.
        }
        head.reset();
        head = std::move(next);
    }
}

// Unlinks one node at a time; letting the head destroy its `next` would recurse once per node on a
// long chain.
void drop_continuation_chain(continuation_ptr_t head) noexcept {
    while (head) {
        continuation_ptr_t next = std::move(head->next);
        head = std::move(next);
    }
}

workflow_gate_scope_t* current_gate_scope() noexcept {
    return tls_current_scope;
}

bool is_inside_gate_of(const void* owner) noexcept {
    for (const workflow_gate_scope_t* record = tls_current_scope; record != nullptr; record = record->previous) {
        if (record->gate != nullptr && record->gate->owner() == owner) return true;
    }
    return false;
}

void continuation_list_t::append(continuation_ptr_t node) {
    if (!node) return;
    // The node may lead a chain of its own, so its end is found before ownership moves. Appending
    // B->C to A gives A->B->C with C as the tail.
    workflow_continuation_t* last = node.get();
    while (last->next) last = last->next.get();
    if (tail_ != nullptr) {
        tail_->next = std::move(node);
    } else {
        head_ = std::move(node);
    }
    tail_ = last;
}

continuation_ptr_t continuation_list_t::take() noexcept {
    tail_ = nullptr;
    return std::move(head_);
}

bool workflow_operation_gate_t::begin_operation() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++active_operations_;
    return true;
}

// Must be paired with a begin_operation that returned true; an extra call would wrap the count
// below zero.
void workflow_operation_gate_t::end_operation() noexcept {
    std::unique_lock lock(mutex_);
    --active_operations_;
    leave_locked(lock);
}

void workflow_operation_gate_t::enter_scope(workflow_gate_scope_t& record) noexcept {
    record.previous = tls_current_scope;
    {
        std::lock_guard lock(mutex_);
        ++thread_scopes_;
    }
    tls_current_scope = &record;
}

void workflow_operation_gate_t::exit_scope(workflow_gate_scope_t& record) noexcept {
    tls_current_scope = record.previous;
    std::unique_lock lock(mutex_);
    --thread_scopes_;
    leave_locked(lock);
}

void workflow_operation_gate_t::leave_locked(std::unique_lock<std::mutex>& lock) noexcept {
    if (active_operations_ != 0 || thread_scopes_ != 0) return;
    continuation_ptr_t chain = idle_continuations_.take();
    idle_.notify_all();
    // Continuations may come back to this gate, which would deadlock if the mutex were still held.
    lock.unlock();
    run_continuation_chain(std::move(chain));
}

void workflow_operation_gate_t::close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // A scope on this thread cannot exit until this call returns, so waiting would never end.
    // Scopes of other gates with the same owner count too.
    if (is_inside_gate_of(owner_)) return;
    idle_.wait(lock, [this] { return active_operations_ == 0 && thread_scopes_ == 0; });
}

void workflow_operation_gate_t::when_idle(continuation_ptr_t continuation) {
    std::unique_lock lock(mutex_);
    // Closing first means no new operation can delay the continuation.
    closed_ = true;
    if (active_operations_ != 0 || thread_scopes_ != 0) {
        idle_continuations_.append(std::move(continuation));
        return;
    }
    lock.unlock();
    run_continuation_chain(std::move(continuation));
}

bool workflow_operation_gate_t::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

uint64_t workflow_operation_gate_t::active_operations() const {
    std::lock_guard lock(mutex_);
    return active_operations_;
}

uint64_t workflow_operation_gate_t::thread_scopes() const {
    std::lock_guard lock(mutex_);
    return thread_scopes_;
}

void workflow_request_slot_t::attach(request_handle_ptr_t handle) {
    if (!handle) return;
    std::unique_lock lock(mutex_);
    // The cancel came before the handle, so it is passed on now, outside the lock.
    if (cancelled_) {
        lock.unlock();
        handle->cancel();
        return;
    }
    // The replaced handle is released after the lock, so no handle's destructor
    // runs under the slot's mutex.
    std::swap(handle_, handle);
}

void workflow_request_slot_t::cancel() {
    request_handle_ptr_t handle;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        handle = std::move(handle_);
    }
    if (handle) handle->cancel();
}

bool workflow_request_slot_t::is_cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool workflow_request_slot_t::has_handle() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

}  // namespace vorlance::platform::fetcher
