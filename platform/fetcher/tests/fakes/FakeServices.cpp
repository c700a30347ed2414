/*
 * Records what the engine asks of its services and answers as a test has scripted. Each service
 * method packs its operation, generation and callbacks into one request, and a common start logs
 * it, runs the test's hook and then returns a handle, returns null or throws. Tests take copies
 * from the log and fire the callbacks themselves, so no stage finishes on its own. The factory
 * follows the same pattern of script and hook when it hands out services. Scripts and hooks are
 * read under the mutex but hooks run outside it, so a hook may call back into the fakes.
 */
#include "FakeServices.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace vorlance::platform::fetcher::testing {

const char* operation_name(operation_t op) {
    switch (op) {
        case operation_t::check:
            return "check";
        case operation_t::fetch:
            return "fetch";
        case operation_t::verify:
            return "verify";
        case operation_t::update:
            return "update";
    }
    return "?";
}

// The script stays in force for each later start of this operation until it is replaced. An
// operation without one returns a matching handle.
void fake_request_log_t::script(operation_t op, start_script_t script) {
    std::lock_guard lock(mutex_);
    scripts_[op] = script;
}

void fake_request_log_t::before_return(operation_t op, start_hook_t hook) {
    std::lock_guard lock(mutex_);
    hooks_[op] = std::move(hook);
}

// Returns a copy, so a test can go through it while other threads add requests. The handles in it
// are shared with the engine, so cancels made later still show in their counts.
std::vector<fake_request_t> fake_request_log_t::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<fake_request_t> fake_request_log_t::requests(operation_t op) const {
    std::lock_guard lock(mutex_);
    std::vector<fake_request_t> out;
    for (const auto& r : requests_) {
        if (r.operation == op) out.push_back(r);
    }
    return out;
}

size_t fake_request_log_t::count(operation_t op) const {
    return requests(op).size();
}

// Having no request is a test failure, but ADD_FAILURE does not stop the test: the caller goes on
// with a default request.
fake_request_t fake_request_log_t::last(operation_t op) const {
    auto all = requests(op);
    if (all.empty()) {
        ADD_FAILURE() << "no " << operation_name(op) << " request was made";
        return {};
    }
    return all.back();
}

request_handle_ptr_t fake_request_log_t::start(fake_request_t request) {
    start_script_t script = start_script_t::handle;
    start_hook_t hook;
    {
        std::lock_guard lock(mutex_);
        if (auto it = scripts_.find(request.operation); it != scripts_.end()) script = it->second;
        if (auto it = hooks_.find(request.operation); it != hooks_.end()) hook = it->second;
    }
    request.thread = std::this_thread::get_id();
    // The handle is made before the request is logged, so the logged copy and the engine share one
    // handle.
    switch (script) {
        case start_script_t::handle:
            request.handle = std::make_shared<fake_handle_t>(request.generation);
            break;
        case start_script_t::wrong_generation:
            // A start for generation 1 gets a handle that says 1001.
            request.handle = std::make_shared<fake_handle_t>(request.generation + 1000);
            break;
        default:
            break;
    }
    {
        std::lock_guard lock(mutex_);
        // Logged before the hook runs, so a hook that counts requests or asks for the last one
        // finds its own.
        requests_.push_back(request);
    }
    // No lock is held here. The hook may block on a latch, start another run or read the log,
    // which locks the mutex again. It gets the local request, so a handle it replaces is returned
    // to the engine but does not change the log.
    if (hook) hook(request);
    // The outcome comes last: a start that throws or returns null has still been logged and has
    // run its hook.
    switch (script) {
        case start_script_t::throw_standard:
            throw std::runtime_error(std::string(operation_name(request.operation)) + " exploded");
        case start_script_t::throw_other:
            throw 42;
        case start_script_t::empty:
            return nullptr;
        default:
            return request.handle;
    }
}

namespace {

// A record of one start, its callbacks put where their kind of request keeps them.
template <class Callbacks>
fake_request_t make_request(operation_t op, profile_update_generation_t generation, Callbacks callbacks) {
    fake_request_t request;
    request.operation = op;
    request.generation = generation;
    // if constexpr is needed because the branches not taken would assign callbacks of one type to
    // a field of another and would not compile. Any type but the first two is treated as bundle
    // callbacks.
    if constexpr (std::is_same_v<Callbacks, profile_check_callbacks_t>) {
        request.check = std::move(callbacks);
    } else if constexpr (std::is_same_v<Callbacks, profile_run_callbacks_t>) {
        request.run = std::move(callbacks);
    } else {
        request.bundle = std::move(callbacks);
    }
    return request;
}

}  // namespace

request_handle_ptr_t fake_profile_service_t::check(profile_update_generation_t generation,
                                                   profile_check_callbacks_t callbacks) {
    return start(make_request(operation_t::check, generation, std::move(callbacks)));
}

request_handle_ptr_t fake_profile_service_t::fetch(profile_update_generation_t generation,
                                                   profile_run_callbacks_t callbacks) {
    return start(make_request(operation_t::fetch, generation, std::move(callbacks)));
}

request_handle_ptr_t fake_profile_service_t::verify(profile_update_generation_t generation,
                                                    profile_run_callbacks_t callbacks) {
    return start(make_request(operation_t::verify, generation, std::move(callbacks)));
}

request_handle_ptr_t fake_bundle_service_t::update(profile_update_generation_t generation,
                                                   production_bundle_callbacks_t callbacks) {
    return start(make_request(operation_t::update, generation, std::move(callbacks)));
}

// The services are made once and handed out at each creation, so their logs go on growing from one
// run to the next.
fake_factory_t::fake_factory_t() : bundle_(std::make_shared<fake_bundle_service_t>()) {
    for (auto kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera}) {
        services_[static_cast<size_t>(kind)] = std::make_shared<fake_profile_service_t>(kind);
    }
}

template <class T>
std::shared_ptr<T> fake_factory_t::scripted(factory_script_t script, std::shared_ptr<T> service,
                                            std::shared_ptr<T> wrong) {
    switch (script) {
        case factory_script_t::service:
            return service;
        case factory_script_t::null:
            return nullptr;
        case factory_script_t::wrong_kind:
            return wrong;
        case factory_script_t::throw_standard:
            throw std::runtime_error("no service for you");
        case factory_script_t::throw_other:
            throw 7;
    }
    return nullptr;
}

std::shared_ptr<IProfileUpdateService> fake_factory_t::create_profile_service(profile_kind_t kind) {
    std::function<void()> hook;
    factory_script_t script;
    std::shared_ptr<fake_profile_service_t> service;
    std::shared_ptr<fake_profile_service_t> wrong;
    {
        std::lock_guard lock(mutex_);
        // The remainder keeps the index within the three services: a kind of value 4 uses index 1,
        // while created_ records "4".
        const size_t index = static_cast<size_t>(kind) % 3;
        created_.push_back(std::to_string(static_cast<int>(kind)));
        hook = hook_;
        script = scripts_[index];
        service = services_[index];
        // The wrong service is that of the next kind, going round at the end: for index 2 it is (2
        // + 1) % 3 = 0.
        wrong = services_[(index + 1) % 3];
    }
    // The script has already been read, so a hook that changes it affects only later creations.
    if (hook) hook();
    return scripted(script, service, wrong);
}

std::shared_ptr<IProductionBundleService> fake_factory_t::create_bundle_service() {
    std::function<void()> hook;
    factory_script_t script;
    {
        std::lock_guard lock(mutex_);
        created_.push_back("bundle");
        hook = hook_;
        script = bundle_script_;
    }
    if (hook) hook();
    // A bundle service has no kind: "the wrong kind" gives a service anyway.
    return scripted<fake_bundle_service_t>(script, bundle_, bundle_);
}

void fake_factory_t::script(profile_kind_t kind, factory_script_t script) {
    std::lock_guard lock(mutex_);
    scripts_[static_cast<size_t>(kind) % 3] = script;
}

void fake_factory_t::script_bundle(factory_script_t script) {
    std::lock_guard lock(mutex_);
    bundle_script_ = script;
}

// One hook serves profile and bundle creations alike, and runs before the script returns or
// throws.
void fake_factory_t::before_create(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

const std::shared_ptr<fake_profile_service_t>& fake_factory_t::service(profile_kind_t kind) const {
    return services_[static_cast<size_t>(kind) % 3];
}

std::vector<std::string> fake_factory_t::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

// A latch stays open: a wait that comes after this returns at once.
void latch_t::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void latch_t::wait() {
    std::unique_lock lock(mutex_);
    // Counted even if the latch is already open. The notification is for wait_for_arrivals, which
    // shares the condition variable.
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

// Counts the calls to wait made since construction, not the threads blocked now.
void latch_t::wait_for_arrivals(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= n; });
}

// The thread starts running within this initialiser, so the members its loop uses have to be
// declared before thread_.
worker_t::worker_t()
    : thread_([this] {
          std::unique_lock lock(mutex_);
          for (;;) {
              changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
              // Stopping ends the loop only once the queue is empty, so jobs already posted still
              // run before the destructor returns.
              if (jobs_.empty()) return;
              auto job = std::move(jobs_.front());
              jobs_.pop_front();
              // Unlocked while the job runs, so that the job itself can post. A job must not
              // throw, as an exception leaving the thread function ends the program.
              lock.unlock();
              job();
              // Destroys what the job captured before it is counted as done, so drain also waits
              // for those objects to be released.
              job = nullptr;
              lock.lock();
              ++done_;
              changed_.notify_all();
          }
      }) {}

worker_t::~worker_t() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void worker_t::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    ++posted_;
    changed_.notify_all();
}

// Waits for the jobs posted up to this call: with three posted the target is 3, and later posts do
// not extend it. It must not be called from a job, which is not counted until it has returned.
void worker_t::drain() {
    std::unique_lock lock(mutex_);
    const size_t target = posted_;
    changed_.wait(lock, [&] { return done_ >= target; });
}

}  // namespace vorlance::platform::fetcher::testing
