#pragma once
// Test doubles of the service ports, shared by the tests of the workflow.
//
// - fake_handle_t: a request handle with a thread-safe cancel counter.
// - fake_profile_service_t / fake_bundle_service_t: record every start with its
//   generation and callbacks; each operation is scripted (a handle, none, one of
//   another generation, a standard exception, a non-standard one) and may run a
//   hook before it returns (fire a callback synchronously, block on a latch to
//   keep a gate busy, spawn a worker). Tests fire the recorded callbacks later,
//   twice, from other threads, with any payload they like.
// - fake_factory_t: scripted per kind and for the bundle (a service, null, the
//   wrong kind, a std::runtime_error, a non-standard exception).
// - snapshot_recorder_t: an observer that records snapshots with their thread,
//   notices nested deliveries, and can throw or run an action on demand.
// - latch_t and worker_t: a gate that a test opens, and a joined worker thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorlance/platform/fetcher/ServicePorts.h"

namespace vorlance::platform::fetcher::testing {

class fake_handle_t : public IProfileUpdateRequestHandle {
public:
    explicit fake_handle_t(profile_update_generation_t generation) : generation_(generation) {}
    profile_update_generation_t generation() const override { return generation_; }
    void cancel() override { cancels_.fetch_add(1); }
    bool is_cancelled() const override { return cancels_.load() > 0; }
    int cancel_count() const { return cancels_.load(); }

private:
    const profile_update_generation_t generation_;
    std::atomic<int> cancels_{0};
};

enum class start_script_t { handle, empty, wrong_generation, throw_standard, throw_other };

enum class operation_t { check, fetch, verify, update };

const char* operation_name(operation_t op);

// One recorded start.
struct fake_request_t {
    operation_t operation = operation_t::check;
    profile_update_generation_t generation = 0;
    std::thread::id thread;                 // where the start was called
    std::shared_ptr<fake_handle_t> handle;  // what the start returned, when it returned a handle
    profile_check_callbacks_t check;
    profile_run_callbacks_t run;
    production_bundle_callbacks_t bundle;
};

// Runs inside the start call, before it returns.
using start_hook_t = std::function<void(fake_request_t&)>;

// Shared by the profile and the bundle service: scripts, hooks and records.
class fake_request_log_t {
public:
    void script(operation_t op, start_script_t script);
    void before_return(operation_t op, start_hook_t hook);
    std::vector<fake_request_t> requests() const;
    std::vector<fake_request_t> requests(operation_t op) const;
    size_t count(operation_t op) const;
    // The latest request of an operation; fails the test when there is none.
    fake_request_t last(operation_t op) const;

protected:
    request_handle_ptr_t start(fake_request_t request);

private:
    mutable std::mutex mutex_;
    std::map<operation_t, start_script_t> scripts_;
    std::map<operation_t, start_hook_t> hooks_;
    std::vector<fake_request_t> requests_;
};

class fake_profile_service_t : public IProfileUpdateService, public fake_request_log_t {
public:
    explicit fake_profile_service_t(profile_kind_t kind) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }

    request_handle_ptr_t check(profile_update_generation_t generation, profile_check_callbacks_t callbacks) override;
    request_handle_ptr_t fetch(profile_update_generation_t generation, profile_run_callbacks_t callbacks) override;
    request_handle_ptr_t verify(profile_update_generation_t generation, profile_run_callbacks_t callbacks) override;

private:
    const profile_kind_t kind_;
};

class fake_bundle_service_t : public IProductionBundleService, public fake_request_log_t {
public:
    request_handle_ptr_t update(profile_update_generation_t generation,
                                production_bundle_callbacks_t callbacks) override;
};

enum class factory_script_t { service, null, wrong_kind, throw_standard, throw_other };

class fake_factory_t : public IProfileUpdateServiceFactory {
public:
    fake_factory_t();

    std::shared_ptr<IProfileUpdateService> create_profile_service(profile_kind_t kind) override;
    std::shared_ptr<IProductionBundleService> create_bundle_service() override;

    void script(profile_kind_t kind, factory_script_t script);
    void script_bundle(factory_script_t script);
    // Runs inside every create call, before it returns.
    void before_create(std::function<void()> hook);

    // The service handed out for a kind (made in advance, the same object each time).
    const std::shared_ptr<fake_profile_service_t>& service(profile_kind_t kind) const;
    const std::shared_ptr<fake_bundle_service_t>& bundle() const { return bundle_; }
    // Kinds asked for, in order; "bundle" for the bundle service.
    std::vector<std::string> created() const;

private:
    template <class T>
    std::shared_ptr<T> scripted(factory_script_t script, std::shared_ptr<T> service, std::shared_ptr<T> wrong);

    mutable std::mutex mutex_;
    std::shared_ptr<fake_profile_service_t> services_[3];
    std::shared_ptr<fake_bundle_service_t> bundle_;
    factory_script_t scripts_[3] = {factory_script_t::service, factory_script_t::service, factory_script_t::service};
    factory_script_t bundle_script_ = factory_script_t::service;
    std::function<void()> hook_;
    std::vector<std::string> created_;
};

// A one-shot gate: wait() blocks until open(); arrived() tells how many wait.
class latch_t {
public:
    void open();
    void wait();
    // Blocks until at least n threads are inside wait().
    void wait_for_arrivals(int n);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// One thread that runs posted jobs in order; joined on destruction.
class worker_t {
public:
    worker_t();
    ~worker_t();
    void post(std::function<void()> job);
    // Returns once every job posted so far has run.
    void drain();
    std::thread::id id() const { return thread_.get_id(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    size_t posted_ = 0;
    size_t done_ = 0;
    std::thread thread_;
};

// Records the snapshots an observer receives.
class snapshot_recorder_t {
public:
    // The observer to hand to the workflow; it captures this recorder.
    std::function<void(fetcher_snapshot_t)> observer() {
        return [this](fetcher_snapshot_t snapshot) { deliver(std::move(snapshot)); };
    }

    // Runs `action` inside the delivery of the snapshot with this index (0 first).
    void on_delivery(size_t index, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        actions_[index] = std::move(action);
    }
    // Throws from the delivery with this index, after recording it.
    void throw_on(size_t index) {
        std::lock_guard lock(mutex_);
        throws_.push_back(index);
    }

    std::vector<fetcher_snapshot_t> snapshots() const {
        std::lock_guard lock(mutex_);
        return snapshots_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return snapshots_.size();
    }
    fetcher_snapshot_t last() const {
        std::lock_guard lock(mutex_);
        return snapshots_.empty() ? fetcher_snapshot_t{} : snapshots_.back();
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    bool nested() const { return nested_.load(); }
    // Blocks until a snapshot satisfies the predicate; false after the time-out.
    template <class Predicate>
    bool wait_for(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const auto& s : snapshots_) {
                if (predicate(s)) return true;
            }
            return false;
        });
    }

private:
    void deliver(fetcher_snapshot_t snapshot) {
        if (depth_.fetch_add(1) != 0) nested_ = true;
        struct leave_t {
            std::atomic<int>& depth;
            ~leave_t() { depth.fetch_sub(1); }
        } leave{depth_};
        std::function<void()> action;
        bool throws = false;
        {
            std::lock_guard lock(mutex_);
            const size_t index = snapshots_.size();
            snapshots_.push_back(snapshot);
            threads_.push_back(std::this_thread::get_id());
            if (auto it = actions_.find(index); it != actions_.end()) action = std::move(it->second);
            for (size_t t : throws_) throws = throws || t == index;
        }
        changed_.notify_all();
        if (action) action();
        if (throws) throw std::runtime_error("observer failed");
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<fetcher_snapshot_t> snapshots_;
    std::vector<std::thread::id> threads_;
    std::map<size_t, std::function<void()>> actions_;
    std::vector<size_t> throws_;
    std::atomic<int> depth_{0};
    std::atomic<bool> nested_{false};
};

}  // namespace vorlance::platform::fetcher::testing
