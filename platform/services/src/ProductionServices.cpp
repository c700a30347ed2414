#include "vorlance/platform/services/ProductionServices.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vorlance::platform::fetcher {
namespace service_detail {

// How many callbacks that a port made this thread is inside. A cancel step
// takes its slot's lock, which a start on another thread may hold while it
// waits for the port, so it must never run on a port's call stack.
thread_local unsigned port_callback_depth = 0;

struct port_callback_scope_t {
    port_callback_scope_t() { ++port_callback_depth; }
    ~port_callback_scope_t() { --port_callback_depth; }
    port_callback_scope_t(const port_callback_scope_t&) = delete;
    port_callback_scope_t& operator=(const port_callback_scope_t&) = delete;
};

class request_handle_t;
// Reaches the port when the request is cancelled while it is still the
// current one of its slot.
using cancel_step_t = std::function<void(request_handle_t&)>;

class request_handle_t final : public IProfileUpdateRequestHandle,
                               public std::enable_shared_from_this<request_handle_t> {
public:
    request_handle_t(profile_update_generation_t generation, cancel_step_t cancel_step)
        : generation_(generation), cancel_step_(std::move(cancel_step)) {}
    // The cancel step is dropped uncalled.
    ~request_handle_t() override = default;

    profile_update_generation_t generation() const override { return generation_; }

    void cancel() override {
        cancel_step_t step;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (finished_ || cancelled_) return;
            cancelled_ = true;
            // Inside a progress delivery of this request (on this thread: any
            // other waits for the lock) the delivery runs the step when it ends.
            if (delivering_ == 0) step = std::exchange(cancel_step_, nullptr);
        }
        run_cancel_step(std::move(step));
    }

    bool is_cancelled() const override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return cancelled_;
    }

    // A progress callback of the port: `deliver` calls the workflow's, unless
    // the request has ended. An exception from it goes back to the port.
    template <class Deliver>
    void deliver_progress(Deliver&& deliver) {
        port_callback_scope_t scope;
        cancel_step_t step;
        {
            std::unique_lock<std::recursive_mutex> lock(mutex_);
            if (cancelled_ || finished_) return;
            ++delivering_;
            auto settle = [&] {
                if (--delivering_ == 0 && cancelled_) step = std::exchange(cancel_step_, nullptr);
            };
            try {
                deliver();
            } catch (...) {
                settle();
                lock.unlock();
                run_cancel_step(std::move(step));
                throw;
            }
            settle();
        }
        run_cancel_step(std::move(step));
    }

    // A result or failure: the first one that comes while the request is open
    // is delivered, everything after it dropped.
    template <class Deliver>
    void deliver_terminal(Deliver&& deliver) {
        port_callback_scope_t scope;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (cancelled_ || finished_) return;
        finished_ = true;
        cancel_step_ = nullptr;
        deliver();
    }

private:
    // Runs the step here, or, from inside a port's callback, on a thread of its
    // own once this thread has gone back to the port.
    void run_cancel_step(cancel_step_t step) {
        if (!step) return;
        if (port_callback_depth > 0) {
            try {
                std::thread([step, self = shared_from_this()] {
                    try {
                        step(*self);
                    } catch (...) {
                    }
                }).detach();
                return;
            } catch (...) {
                // No thread to be had: run it here after all.
            }
        }
        try {
            step(*this);
        } catch (...) {
        }
    }

    const profile_update_generation_t generation_;
    mutable std::recursive_mutex mutex_;
    cancel_step_t cancel_step_;
    bool cancelled_ = false;
    bool finished_ = false;
    uint64_t delivering_ = 0;  // progress deliveries running on this handle
};

using handle_ptr_t = std::shared_ptr<request_handle_t>;

// The requests started on one slot: `current` is the latest (a finished one
// stays until the next replaces it).
struct request_slot_t {
    std::recursive_mutex mutex;
    handle_ptr_t current;
    // The request whose own cancel has asked the port to stop, if any: the
    // next start on the slot then need not ask again.
    const request_handle_t* stopped = nullptr;
};

// Every request a service issued, so that the service can cancel the open
// ones when it goes.
struct request_registry_t {
    std::mutex mutex;
    std::vector<std::weak_ptr<request_handle_t>> requests;

    void track(const handle_ptr_t& handle) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.erase(std::remove_if(requests.begin(), requests.end(), [](const auto& r) { return r.expired(); }),
                       requests.end());
        requests.push_back(handle);
    }

    void cancel_all() {
        std::vector<handle_ptr_t> open;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& request : requests) {
                if (auto handle = request.lock()) open.push_back(std::move(handle));
            }
            requests.clear();
        }
        for (const auto& handle : open) handle->cancel();
    }
};

// The phase code and fixed text of a start that failed.
struct start_failure_t {
    uint8_t code;
    const char* text;
};

// Starts one request on a slot. `operate(handle)` builds the port's callback
// record and calls the port's operation; `report(handle, error)` delivers a
// start failure through the handle.
template <class Port, class Operate, class Report>
request_handle_ptr_t start_request(request_registry_t& registry, const std::shared_ptr<request_slot_t>& slot,
                                   const std::shared_ptr<Port>& port, profile_update_generation_t generation,
                                   start_failure_t failure, Operate&& operate, Report&& report) {
    if (generation == 0) return nullptr;
    std::weak_ptr<request_slot_t> weak_slot = slot;
    std::weak_ptr<Port> weak_port = port;
    auto handle = std::make_shared<request_handle_t>(generation, [weak_slot, weak_port](request_handle_t& self) {
        const auto slot = weak_slot.lock();
        if (!slot) return;
        std::lock_guard<std::recursive_mutex> lock(slot->mutex);
        if (slot->current.get() != &self) return;  // replaced: cancelled silently
        if (const auto port = weak_port.lock()) {
            port->cancel();
            slot->stopped = &self;
        }
    });
    registry.track(handle);

    handle_ptr_t previous;
    {
        std::lock_guard<std::recursive_mutex> lock(slot->mutex);
        previous = std::exchange(slot->current, handle);
    }
    if (previous && previous != handle) previous->cancel();

    auto report_failure = [&](fetcher_error_t error) {
        try {
            report(handle, std::move(error));
        } catch (...) {
            // A start failure is reported, never thrown.
        }
    };
    try {
        std::lock_guard<std::recursive_mutex> lock(slot->mutex);
        if (slot->current == handle && !handle->is_cancelled()) {
            // The previous request is held here, so its address names no
            // other request while it is compared.
            if (previous && slot->stopped != previous.get()) port->cancel();
            slot->stopped = nullptr;
            operate(handle);
        }
    } catch (const std::exception& e) {
        report_failure(fetcher_error_t{failure.code, e.what()});
    } catch (...) {
        report_failure(fetcher_error_t{failure.code, failure.text});
    }
    return handle;
}

uint64_t clamp_percent(uint64_t percent) {
    return std::min<uint64_t>(percent, 100);
}

// A port callback that hands the workflow's callback the payload `make`
// builds from the port's values, as the request's one terminal callback.
template <class Callback, class Make>
auto terminal_callback(const handle_ptr_t& handle, Callback callback, Make make) {
    return [handle, callback = std::move(callback), make](auto... values) {
        handle->deliver_terminal([&] {
            if (callback) callback(make(std::move(values)...));
        });
    };
}

// The same for a progress callback.
template <class Callback, class Make>
auto progress_callback(const handle_ptr_t& handle, Callback callback, Make make) {
    return [handle, callback = std::move(callback), make](auto... values) {
        handle->deliver_progress([&] {
            if (callback) callback(make(std::move(values)...));
        });
    };
}

auto profile_failure(profile_update_generation_t generation, profile_kind_t kind) {
    return [generation, kind](fetcher_error_t error) {
        return profile_update_failure_t{generation, kind, std::move(error)};
    };
}

// The port's record for a fetch or a verify of a profile service.
production_profile_run_callbacks_t run_port_callbacks(const handle_ptr_t& handle,
                                                      profile_update_generation_t generation, profile_kind_t kind,
                                                      const profile_run_callbacks_t& callbacks) {
    production_profile_run_callbacks_t port;
    port.progress =
        progress_callback(handle, callbacks.on_progress, [generation, kind](uint64_t percent, std::string name) {
            return profile_update_progress_t{generation, kind, clamp_percent(percent), std::move(name)};
        });
    port.result = terminal_callback(handle, callbacks.on_result, [generation, kind](uint64_t count) {
        return profile_update_result_t{generation, kind, count};
    });
    port.failure = terminal_callback(handle, callbacks.on_failure, profile_failure(generation, kind));
    return port;
}

// Delivers a start failure of a profile request.
auto profile_start_failure(profile_update_generation_t generation, profile_kind_t kind,
                           std::function<void(profile_update_failure_t)> failure) {
    return [generation, kind, failure = std::move(failure)](const handle_ptr_t& handle, fetcher_error_t error) {
        terminal_callback(handle, failure, profile_failure(generation, kind))(std::move(error));
    };
}

auto bundle_failure_of(profile_update_generation_t generation) {
    return [generation](fetcher_error_t error) { return production_bundle_failure_t{generation, std::move(error)}; };
}

constexpr start_failure_t check_failure{2, "Profile check could not be started"};
constexpr start_failure_t fetch_failure{3, "Profile fetch could not be started"};
constexpr start_failure_t verify_failure{4, "Profile verification could not be started"};
constexpr start_failure_t bundle_failure{5, "Production profile bundle update could not be started"};

}  // namespace service_detail

using namespace service_detail;

struct ProductionProfileUpdateService::lifetime_t : request_registry_t {
    std::shared_ptr<request_slot_t> manager_slot = std::make_shared<request_slot_t>();   // check and fetch
    std::shared_ptr<request_slot_t> verifier_slot = std::make_shared<request_slot_t>();  // verify
};

struct ProductionBundleService::lifetime_t : request_registry_t {
    std::shared_ptr<request_slot_t> bundle_slot = std::make_shared<request_slot_t>();
};

ProductionProfileUpdateService::ProductionProfileUpdateService(
    std::shared_ptr<IProductionProfileManagerPort> manager_port,
    std::shared_ptr<IProductionProfileVerifierPort> verifier_port)
    : manager_port_(std::move(manager_port)),
      verifier_port_(std::move(verifier_port)),
      lifetime_(std::make_shared<lifetime_t>()) {
    if (!manager_port_ || !verifier_port_ || manager_port_->kind() != verifier_port_->kind()) {
        throw std::invalid_argument("Profile manager and verifier ports must have the same kind");
    }
}

ProductionProfileUpdateService::~ProductionProfileUpdateService() {
    lifetime_->cancel_all();
    manager_port_->cancel();
    verifier_port_->cancel();
}

profile_kind_t ProductionProfileUpdateService::kind() const {
    return manager_port_->kind();
}

request_handle_ptr_t ProductionProfileUpdateService::check(profile_update_generation_t generation,
                                                           profile_check_callbacks_t callbacks) {
    if (generation == 0) return nullptr;
    const profile_kind_t kind = manager_port_->kind();
    return start_request(
        *lifetime_, lifetime_->manager_slot, manager_port_, generation, check_failure,
        [&](const handle_ptr_t& handle) {
            production_profile_check_callbacks_t port;
            port.result = terminal_callback(handle, callbacks.on_result, [generation, kind](uint64_t count) {
                return profile_check_result_t{generation, kind, count};
            });
            port.failure = terminal_callback(handle, callbacks.on_failure, profile_failure(generation, kind));
            manager_port_->check(std::move(port));
        },
        profile_start_failure(generation, kind, callbacks.on_failure));
}

request_handle_ptr_t ProductionProfileUpdateService::fetch(profile_update_generation_t generation,
                                                           profile_run_callbacks_t callbacks) {
    if (generation == 0) return nullptr;
    const profile_kind_t kind = manager_port_->kind();
    return start_request(
        *lifetime_, lifetime_->manager_slot, manager_port_, generation, fetch_failure,
        [&](const handle_ptr_t& handle) {
            manager_port_->fetch(run_port_callbacks(handle, generation, kind, callbacks));
        },
        profile_start_failure(generation, kind, callbacks.on_failure));
}

request_handle_ptr_t ProductionProfileUpdateService::verify(profile_update_generation_t generation,
                                                            profile_run_callbacks_t callbacks) {
    if (generation == 0) return nullptr;
    const profile_kind_t kind = manager_port_->kind();
    return start_request(
        *lifetime_, lifetime_->verifier_slot, verifier_port_, generation, verify_failure,
        [&](const handle_ptr_t& handle) {
            verifier_port_->verify(run_port_callbacks(handle, generation, kind, callbacks));
        },
        profile_start_failure(generation, kind, callbacks.on_failure));
}

ProductionBundleService::ProductionBundleService(std::shared_ptr<IProductionBundlePort> port)
    : port_(std::move(port)), lifetime_(std::make_shared<lifetime_t>()) {
    if (!port_) throw std::invalid_argument("Production bundle port must not be null");
}

ProductionBundleService::~ProductionBundleService() {
    lifetime_->cancel_all();
    port_->cancel();
}

request_handle_ptr_t ProductionBundleService::update(profile_update_generation_t generation,
                                                     production_bundle_callbacks_t callbacks) {
    return start_request(
        *lifetime_, lifetime_->bundle_slot, port_, generation, bundle_failure,
        [&](const handle_ptr_t& handle) {
            production_bundle_port_callbacks_t port;
            port.progress = progress_callback(handle, callbacks.on_progress, [generation](uint64_t percent) {
                return production_bundle_progress_t{generation, clamp_percent(percent)};
            });
            // The installation waits only once the bundle is downloaded whole.
            port.waiting = progress_callback(handle, callbacks.on_progress, [generation](bool waiting) {
                return production_bundle_progress_t{generation, 100, waiting};
            });
            port.result =
                terminal_callback(handle, callbacks.on_result, [generation](production_bundle_counts_t counts) {
                    return production_bundle_result_t{generation, counts};
                });
            port.failure = terminal_callback(handle, callbacks.on_failure, bundle_failure_of(generation));
            port_->update(std::move(port));
        },
        [generation, failure = callbacks.on_failure](const handle_ptr_t& handle, fetcher_error_t error) {
            terminal_callback(handle, failure, bundle_failure_of(generation))(std::move(error));
        });
}

}  // namespace vorlance::platform::fetcher
