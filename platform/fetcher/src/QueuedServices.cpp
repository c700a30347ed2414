#include "vorlance/platform/fetcher/QueuedServices.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include <QMetaObject>

namespace vorlance::platform::fetcher {

namespace {

// Qt carries a queued call from the posting thread to the context's thread
// through its own event queue. Its locking is invisible to a race detector run
// over our code (the Qt libraries are not built with it), so the hand-over is
// also ordered by this mutex: the posting thread holds it while it queues, and
// the call takes it before it reads anything it carries. It is held only for
// those two moments.
std::mutex& queued_call_handoff() {
    static std::mutex handoff;
    return handoff;
}

}  // namespace

std::shared_ptr<fetcher_controller_dispatcher_t> fetcher_controller_dispatcher_t::Make(QObject* context) {
    return std::shared_ptr<fetcher_controller_dispatcher_t>(new fetcher_controller_dispatcher_t(context));
}

fetcher_controller_dispatcher_t::fetcher_controller_dispatcher_t(QObject* context) : context_(context) {
    if (context == nullptr) throw std::invalid_argument("Fetcher callback dispatcher requires a QObject context");
}

void fetcher_controller_dispatcher_t::post(std::function<void()> task) noexcept {
    if (!task) return;
    try {
        std::lock_guard lock(mutex_);
        if (!accepting_ || context_.isNull()) return;
        std::lock_guard handoff(queued_call_handoff());
        // Qt destroys the call object unrun when the context goes first.
        QMetaObject::invokeMethod(
            context_.data(),
            [weak = weak_from_this(), task = std::move(task)]() {
                { std::lock_guard received(queued_call_handoff()); }
                if (auto dispatcher = weak.lock()) dispatcher->run_queued(task);
            },
            Qt::QueuedConnection);
    } catch (...) {
        // The task is dropped; posting never fails for the caller.
    }
}

void fetcher_controller_dispatcher_t::run_queued(const std::function<void()>& task) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || context_.isNull()) return;
    }
    try {
        task();
    } catch (...) {
        // An engine callback's failure must not leave the event loop.
    }
}

void fetcher_controller_dispatcher_t::shutdown() noexcept {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    context_.clear();
}

namespace {

using dispatcher_ptr_t = std::shared_ptr<fetcher_controller_dispatcher_t>;

// One started request, shared by its queued handle and by the wrapper
// callbacks that the inner service holds.
class queued_request_state_t {
public:
    queued_request_state_t(profile_update_generation_t generation, dispatcher_ptr_t dispatcher)
        : generation_(generation), dispatcher_(std::move(dispatcher)) {}

    profile_update_generation_t generation() const {
        request_handle_ptr_t inner;
        {
            std::lock_guard lock(mutex_);
            inner = inner_;
        }
        return inner ? inner->generation() : generation_;
    }

    void cancel() {
        request_handle_ptr_t inner;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            inner = inner_;
        }
        if (inner) inner->cancel();
    }

    bool is_cancelled() const {
        request_handle_ptr_t inner;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return true;
            inner = inner_;
        }
        return inner ? inner->is_cancelled() : false;
    }

    void attach(request_handle_ptr_t handle) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                std::swap(inner_, handle);
                return;  // a replaced handle is released after the lock
            }
        }
        if (handle) handle->cancel();
    }

    bool delivery_cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // Queues a progress task while the request is open. Queuing under the
    // request's mutex keeps the service's order of callbacks.
    void post(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        if (cancelled_ || terminal_posted_ || !dispatcher_) return;
        dispatcher_->post(std::move(task));
    }

    // The terminal callback: `take` moves the engine's callback out of the
    // wrapper's shared cell under the request's mutex, so two threads calling
    // the same terminal wrapper (or two terminal wrappers) cannot both deliver;
    // the first one wins. `make_task` builds the delivery task from it.
    template <class Take, class MakeTask>
    void post_once(Take&& take, MakeTask&& make_task) {
        std::function<void()> dropped;
        std::lock_guard lock(mutex_);
        auto callback = take();
        if (!callback || cancelled_ || terminal_posted_ || !dispatcher_) {
            // Destroyed after the lock is released, with `dropped`.
            dropped = [callback = std::move(callback)] {};
            return;
        }
        terminal_posted_ = true;
        dispatcher_->post(make_task(std::move(callback)));
    }

private:
    const profile_update_generation_t generation_;
    const dispatcher_ptr_t dispatcher_;
    mutable std::mutex mutex_;
    request_handle_ptr_t inner_;
    bool cancelled_ = false;
    bool terminal_posted_ = false;
};

using request_state_ptr_t = std::shared_ptr<queued_request_state_t>;

class queued_request_handle_t final : public IProfileUpdateRequestHandle {
public:
    explicit queued_request_handle_t(request_state_ptr_t state) : state_(std::move(state)) {}
    profile_update_generation_t generation() const override { return state_->generation(); }
    void cancel() override { state_->cancel(); }
    bool is_cancelled() const override { return state_->is_cancelled(); }

private:
    request_state_ptr_t state_;
};

// Payloads that carry text are moved into the engine's call and their text is
// left empty; the others are copied.
template <class Payload, class Callback>
void invoke_callback_and_reset(Callback& callback, Payload& payload) {
    if constexpr (std::is_same_v<Payload, profile_update_progress_t>) {
        callback(std::move(payload));
        payload.profile_name.clear();
    } else if constexpr (std::is_same_v<Payload, profile_update_failure_t> ||
                         std::is_same_v<Payload, production_bundle_failure_t>) {
        callback(std::move(payload));
        payload.error.message.clear();
    } else {
        callback(payload);
    }
}

// The task the dispatcher runs on the controller's thread: the payload reaches
// the engine unless the request was cancelled meanwhile.
template <class Payload>
std::function<void()> delivery_task(request_state_ptr_t state, std::function<void(Payload)> callback, Payload payload) {
    return [state = std::move(state), callback = std::move(callback), payload = std::move(payload)]() mutable {
        if (state->delivery_cancelled()) return;
        invoke_callback_and_reset(callback, payload);
    };
}

template <class Payload>
std::function<void(Payload)> progress_wrapper(const request_state_ptr_t& state, std::function<void(Payload)> callback) {
    if (!callback) return {};
    return [state, callback = std::move(callback)](Payload payload) {
        std::function<void(Payload)> copy = callback;
        if (!copy) return;
        state->post(delivery_task(state, std::move(copy), std::move(payload)));
    };
}

template <class Payload>
std::function<void(Payload)> terminal_wrapper(const request_state_ptr_t& state, std::function<void(Payload)> callback) {
    if (!callback) return {};
    // Shared by every copy of the wrapper and read only under the request's mutex.
    auto cell = std::make_shared<std::function<void(Payload)>>(std::move(callback));
    return [state, cell](Payload payload) {
        state->post_once([&cell] { return std::exchange(*cell, nullptr); },
                         [&](std::function<void(Payload)> taken) {
                             return delivery_task(state, std::move(taken), std::move(payload));
                         });
    };
}

profile_check_callbacks_t wrap(const request_state_ptr_t& state, profile_check_callbacks_t callbacks) {
    return {terminal_wrapper(state, std::move(callbacks.on_result)),
            terminal_wrapper(state, std::move(callbacks.on_failure))};
}

profile_run_callbacks_t wrap(const request_state_ptr_t& state, profile_run_callbacks_t callbacks) {
    return {progress_wrapper(state, std::move(callbacks.on_progress)),
            terminal_wrapper(state, std::move(callbacks.on_result)),
            terminal_wrapper(state, std::move(callbacks.on_failure))};
}

production_bundle_callbacks_t wrap(const request_state_ptr_t& state, production_bundle_callbacks_t callbacks) {
    return {progress_wrapper(state, std::move(callbacks.on_progress)),
            terminal_wrapper(state, std::move(callbacks.on_result)),
            terminal_wrapper(state, std::move(callbacks.on_failure))};
}

// Starts one request of an inner service through its queued wrapper. A start
// that throws or returns no handle cancels the request state, so whatever the
// service queued before is dropped.
template <class Callbacks, class Start>
request_handle_ptr_t start_queued_request(const dispatcher_ptr_t& dispatcher, profile_update_generation_t generation,
                                          Callbacks callbacks, Start&& start) {
    auto state = std::make_shared<queued_request_state_t>(generation, dispatcher);
    auto handle = std::make_shared<queued_request_handle_t>(state);
    Callbacks wrapped = wrap(state, std::move(callbacks));
    request_handle_ptr_t inner;
    try {
        inner = start(generation, std::move(wrapped));
    } catch (...) {
        state->cancel();
        throw;
    }
    if (!inner) {
        state->cancel();
        return nullptr;
    }
    state->attach(std::move(inner));
    return handle;
}

class queued_profile_service_t final : public IProfileUpdateService {
public:
    queued_profile_service_t(std::shared_ptr<IProfileUpdateService> inner, dispatcher_ptr_t dispatcher)
        : inner_(std::move(inner)), dispatcher_(std::move(dispatcher)) {}

    profile_kind_t kind() const override { return inner_ ? inner_->kind() : profile_kind_t::film; }

    request_handle_ptr_t check(profile_update_generation_t generation, profile_check_callbacks_t callbacks) override {
        if (!inner_) return nullptr;
        return start_queued_request(dispatcher_, generation, std::move(callbacks),
                                    [this](auto g, auto c) { return inner_->check(g, std::move(c)); });
    }
    request_handle_ptr_t fetch(profile_update_generation_t generation, profile_run_callbacks_t callbacks) override {
        return start_run_request(generation, std::move(callbacks), &IProfileUpdateService::fetch);
    }
    request_handle_ptr_t verify(profile_update_generation_t generation, profile_run_callbacks_t callbacks) override {
        return start_run_request(generation, std::move(callbacks), &IProfileUpdateService::verify);
    }

private:
    template <class Operation>
    request_handle_ptr_t start_run_request(profile_update_generation_t generation, profile_run_callbacks_t callbacks,
                                           Operation operation) {
        if (!inner_) return nullptr;
        return start_queued_request(dispatcher_, generation, std::move(callbacks),
                                    [&](auto g, auto c) { return ((*inner_).*operation)(g, std::move(c)); });
    }

    std::shared_ptr<IProfileUpdateService> inner_;
    dispatcher_ptr_t dispatcher_;
};

class queued_bundle_service_t final : public IProductionBundleService {
public:
    queued_bundle_service_t(std::shared_ptr<IProductionBundleService> inner, dispatcher_ptr_t dispatcher)
        : inner_(std::move(inner)), dispatcher_(std::move(dispatcher)) {}

    request_handle_ptr_t update(profile_update_generation_t generation,
                                production_bundle_callbacks_t callbacks) override {
        if (!inner_) return nullptr;
        return start_queued_request(dispatcher_, generation, std::move(callbacks),
                                    [this](auto g, auto c) { return inner_->update(g, std::move(c)); });
    }

private:
    std::shared_ptr<IProductionBundleService> inner_;
    dispatcher_ptr_t dispatcher_;
};

class queued_factory_t final : public IProfileUpdateServiceFactory {
public:
    queued_factory_t(std::shared_ptr<IProfileUpdateServiceFactory> inner, dispatcher_ptr_t dispatcher)
        : inner_(std::move(inner)), dispatcher_(std::move(dispatcher)) {}

    std::shared_ptr<IProfileUpdateService> create_profile_service(profile_kind_t kind) override {
        if (!inner_) return nullptr;
        auto service = inner_->create_profile_service(kind);
        if (!service) return nullptr;
        return std::make_shared<queued_profile_service_t>(std::move(service), dispatcher_);
    }

    std::shared_ptr<IProductionBundleService> create_bundle_service() override {
        if (!inner_) return nullptr;
        auto service = inner_->create_bundle_service();
        if (!service) return nullptr;
        return std::make_shared<queued_bundle_service_t>(std::move(service), dispatcher_);
    }

private:
    std::shared_ptr<IProfileUpdateServiceFactory> inner_;
    dispatcher_ptr_t dispatcher_;
};

}  // namespace

std::shared_ptr<IProfileUpdateServiceFactory> make_queued_factory(
    std::shared_ptr<IProfileUpdateServiceFactory> factory,
    std::shared_ptr<fetcher_controller_dispatcher_t> dispatcher) {
    return std::make_shared<queued_factory_t>(std::move(factory), std::move(dispatcher));
}

}  // namespace vorlance::platform::fetcher
