/*
 * Runs profile verification on an executor and reports progress and one final outcome through
 * callbacks. verify() gives each run a token and a gate, makes them current and posts a job; the
 * job prepares the cache, lists the items, checks each one, and records or removes it. A newer
 * verify() or a cancel() changes the token and closes the gate, and the job notices at its next
 * step and stops. The port and its jobs share this state by shared pointer, so a job may outlive
 * the port. Where both mutexes are needed, the bookkeeping mutex is taken before the source mutex.
 */
#include "vorlance/platform/services/ProfileVerifierPort.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vorlance::platform::fetcher {
namespace {

constexpr uint8_t verification_code = 4;

// The callbacks of one verify() call. Open until closed (superseded or
// cancelled) or finished (its terminal callback went out).
class callback_gate_t {
public:
    // The mutex is shared with the run bookkeeping, so gate state and current token can be tested
    // and changed under one lock. It is recursive because callbacks run while it is held and may
    // call cancel() or verify() on the same thread.
    callback_gate_t(std::shared_ptr<std::recursive_mutex> mutex, production_profile_run_callbacks_t callbacks)
        : mutex_(std::move(mutex)), callbacks_(std::move(callbacks)) {}

    std::recursive_mutex& mutex() const { return *mutex_; }
    // Under the bookkeeping mutex.
    bool is_open() const { return !closed_ && !finished_; }

    // Once this returns to another thread, no callback of this gate is running and none will
    // start. Clearing the callbacks also releases whatever they captured.
    void close() {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        closed_ = true;
        callbacks_ = {};
    }

    // The gate is marked finished before the callback runs, so nothing the callback does can bring
    // a second terminal call.
    void deliver_failure(fetcher_error_t error) {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        if (!is_open()) return;
        finished_ = true;
        // Moved to a local first, so that clearing the members, here or in a close() made by the
        // callback, does not destroy the function while it runs.
        auto failure = std::move(callbacks_.failure);
        callbacks_ = {};
        if (failure) failure(std::move(error));
    }

    void deliver_result(uint64_t count) {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        if (!is_open()) return;
        finished_ = true;
        auto result = std::move(callbacks_.result);
        callbacks_ = {};
        if (result) result(count);
    }

    void report_progress(uint64_t percent, const std::string& name) {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        if (!is_open() || !callbacks_.progress) return;
        // A copy: the callback may cancel, which drops the gate's own.
        const auto progress = callbacks_.progress;
        progress(std::min<uint64_t>(percent, 100), name);
    }

private:
    std::shared_ptr<std::recursive_mutex> mutex_;
    production_profile_run_callbacks_t callbacks_;
    bool closed_ = false;
    bool finished_ = false;
};

using gate_ptr_t = std::shared_ptr<callback_gate_t>;

// Shared by the port and every job it posted.
struct verifier_lifetime_t {
    std::shared_ptr<std::recursive_mutex> bookkeeping = std::make_shared<std::recursive_mutex>();
    std::mutex source_mutex;  // every call into the source
    // 0 stands for no current verification, and no run is ever given it. Being atomic, it can be
    // read without the bookkeeping mutex.
    std::atomic<uint64_t> current_token{0};
    uint64_t token_counter = 0;  // under the bookkeeping mutex
    gate_ptr_t current_gate;     // under the bookkeeping mutex

    bool is_current(uint64_t token) const { return current_token.load() == token; }

    // The first test spares a superseded run the lock; the second is needed because the token may
    // change before the lock is held. The answer can be out of date once the lock is let go, so
    // steps that must not follow a cancel() use run_if_open.
    bool is_active(uint64_t token, const gate_ptr_t& gate) const {
        if (!is_current(token)) return false;
        std::lock_guard<std::recursive_mutex> lock(*bookkeeping);
        return is_current(token) && gate->is_open();
    }

    // Clears the state only if it still belongs to this run. A second call is therefore harmless,
    // and a verification started from a terminal callback is not wiped by the run that is ending.
    void release(uint64_t token, const gate_ptr_t& gate) {
        std::lock_guard<std::recursive_mutex> lock(*bookkeeping);
        if (current_token.load() == token && current_gate == gate) {
            current_token.store(0);
            current_gate.reset();
        }
    }

    // The source call under the source mutex, while the verification is
    // current and its gate open; nothing when it is not.
    template <class Call>
    auto run_if_open(uint64_t token, const gate_ptr_t& gate, Call&& call) -> std::optional<decltype(call())> {
        std::lock_guard<std::recursive_mutex> lock(*bookkeeping);
        if (!gate->is_open() || !is_current(token)) return std::nullopt;
        std::lock_guard<std::mutex> source_lock(source_mutex);
        return call();
    }

    // The source call under the source mutex alone, while the verification is current.
    template <class Call>
    auto run_if_current(uint64_t token, Call&& call) -> std::optional<decltype(call())> {
        std::lock_guard<std::mutex> source_lock(source_mutex);
        if (!is_current(token)) return std::nullopt;
        return call();
    }
};

using lifetime_ptr_t = std::shared_ptr<verifier_lifetime_t>;

// One verification, run on the executor's thread.
class verification_job_t {
public:
    verification_job_t(std::shared_ptr<IProductionProfileVerificationSource> source, lifetime_ptr_t lifetime,
                       gate_ptr_t gate, uint64_t token)
        : source_(std::move(source)), lifetime_(std::move(lifetime)), gate_(std::move(gate)), token_(token) {}

    // An exception from the source or from the progress callback becomes a failure of the run. One
    // thrown by the result callback is dropped, because the gate is already finished by then. The
    // final release covers the early returns in run().
    void operator()() const {
        try {
            run();
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            fail("Profile verification failed");
        }
        lifetime_->release(token_, gate_);
    }

private:
    bool active() const { return lifetime_->is_active(token_, gate_); }

    void fail(const std::string& message) const {
        if (active()) gate_->deliver_failure({verification_code, message});
    }

    void end_with(fetcher_error_t error) const {
        gate_->deliver_failure(std::move(error));
        lifetime_->release(token_, gate_);
    }

    void run() const {
        IProductionProfileVerificationSource& source = *source_;
        if (!active()) return;
        const auto cache = lifetime_->run_if_current(token_, [&] { return source.ensure_cache_folder(); });
        if (!cache || !active()) return;
        // The outer optional is empty when the run was no longer current; the inner one holds an
        // error when the folder could not be made. Hence the two dereferences.
        if (*cache) return end_with(**cache);

        auto listing = lifetime_->run_if_current(token_, [&] { return source.enumerate(); });
        if (!listing || !active()) return;
        if (listing->error) return end_with(*listing->error);
        const std::vector<verification_item_t>& items = listing->items;
        // With no items the loop and its division by n are skipped, and the run ends with the
        // result 0.
        const uint64_t n = items.size();
        uint64_t invalid = 0;

        for (uint64_t k = 1; k <= n; ++k) {
            const verification_item_t& item = items[k - 1];
            if (!active()) return;
            const auto checked = lifetime_->run_if_current(token_, [&] { return source.check_file(item); });
            if (!checked || !active()) return;
            const file_check_result_t& result = *checked;
            switch (result.status) {
                case file_check_status_t::valid: {
                    // Called for every valid file; the source itself skips the write when the
                    // stored proof already matched.
                    const auto written =
                        lifetime_->run_if_open(token_, gate_, [&] { return source.write_checksum(item, result); });
                    if (!written) return;
                    if (*written) return end_with(**written);
                    break;
                }
                case file_check_status_t::invalid: {
                    const auto removed =
                        lifetime_->run_if_open(token_, gate_, [&] { return source.remove_file(item); });
                    if (!removed) return;
                    if (*removed) return end_with(**removed);
                    if (!active()) return;
                    // An invalid file does not end the run: the remaining files are still checked,
                    // and the count decides the outcome at the end. A removal that fails does end
                    // it.
                    ++invalid;
                    break;
                }
                default:
                    // A status that is neither valid nor invalid stops the whole run, with the
                    // source's own error if it gave one.
                    return end_with(result.error ? *result.error
                                                 : fetcher_error_t{verification_code, "Profile validation failed"});
            }
            // Integer division rounds down, so three items report 33, 66 and 100; the last one
            // always gives 100.
            gate_->report_progress(k * 100 / n, item.name);
        }
        if (!active()) return;
        // One invalid file is enough to turn the outcome into a failure that carries the number of
        // invalid files. Otherwise the result is the number of files checked.
        if (invalid == 0) {
            gate_->deliver_result(n);
        } else {
            gate_->deliver_failure({verification_code, verification_failure_summary(source.kind(), invalid)});
        }
        lifetime_->release(token_, gate_);
    }

    std::shared_ptr<IProductionProfileVerificationSource> source_;
    lifetime_ptr_t lifetime_;
    gate_ptr_t gate_;
    uint64_t token_;
};

class production_profile_verifier_port_t final : public IProductionProfileVerifierPort {
public:
    production_profile_verifier_port_t(std::shared_ptr<IProductionProfileVerificationSource> source,
                                       std::shared_ptr<IProfileVerificationExecutor> executor)
        : source_(std::move(source)), executor_(std::move(executor)) {}

    // Closes the gate but does not wait for the job, which holds its own references to the source
    // and the shared state.
    ~production_profile_verifier_port_t() override { cancel(); }

    profile_kind_t kind() const override { return source_->kind(); }

    // Replaces any run in progress, whose callbacks are dropped without a final call. A failure to
    // post is reported through the failure callback, not thrown to the caller.
    void verify(production_profile_run_callbacks_t callbacks) override {
        auto gate = std::make_shared<callback_gate_t>(lifetime_->bookkeeping, std::move(callbacks));
        uint64_t token = 0;
        gate_ptr_t superseded;
        {
            std::lock_guard<std::recursive_mutex> lock(*lifetime_->bookkeeping);
            superseded = std::exchange(lifetime_->current_gate, gate);
            // Skips 0 if the counter ever wraps, since 0 means that nothing is current.
            if (++lifetime_->token_counter == 0) ++lifetime_->token_counter;
            token = lifetime_->token_counter;
            lifetime_->current_token.store(token);
            if (superseded) superseded->close();
        }
        try {
            // Posted after the lock is released, so an executor that runs the job at once does not
            // keep the mutex for the whole run.
            executor_->post(verification_job_t(source_, lifetime_, gate, token));
        } catch (const std::exception& e) {
            if (lifetime_->is_active(token, gate)) gate->deliver_failure({verification_code, e.what()});
            lifetime_->release(token, gate);
        } catch (...) {
            if (lifetime_->is_active(token, gate)) {
                gate->deliver_failure({verification_code, "Profile verification could not be scheduled"});
            }
            lifetime_->release(token, gate);
        }
    }

    // Ends the current run without any terminal callback. With the token at 0 every job finds
    // itself out of date, and a source call already running under run_if_current finishes but its
    // result is ignored.
    void cancel() override {
        std::lock_guard<std::recursive_mutex> lock(*lifetime_->bookkeeping);
        lifetime_->current_token.store(0);
        if (auto gate = std::exchange(lifetime_->current_gate, nullptr)) gate->close();
    }

private:
    std::shared_ptr<IProductionProfileVerificationSource> source_;
    std::shared_ptr<IProfileVerificationExecutor> executor_;
    lifetime_ptr_t lifetime_ = std::make_shared<verifier_lifetime_t>();
};

}  // namespace

// The texts begin with a space because the count goes in front: 3 with kind 0 gives "3 Film
// Profiles could not be verified", followed by the advice. Any other kind number gets the general
// text without advice.
std::string verification_failure_summary(profile_kind_t kind, uint64_t count) {
    const char* text = " Profiles could not be verified";
    switch (static_cast<uint8_t>(kind)) {
        case 0:
            text = " Film Profiles could not be verified. Reopen Fetcher and try check updates again";
            break;
        case 1:
            text = " Print Media Profiles could not be verified. Reopen Fetcher and try check updates again";
            break;
        case 2:
            text = " Camera Profiles could not be verified. Reopen Fetcher and try check updates again";
            break;
    }
    return std::to_string(count) + text;
}

std::shared_ptr<IProductionProfileVerifierPort> make_production_profile_verifier_port(
    std::shared_ptr<IProductionProfileVerificationSource> source,
    std::shared_ptr<IProfileVerificationExecutor> executor) {
    // Both are dereferenced later without a test, so null is refused here.
    if (!source || !executor) throw std::invalid_argument("Profile verifier dependencies must not be null");
    return std::make_shared<production_profile_verifier_port_t>(std::move(source), std::move(executor));
}

}  // namespace vorlance::platform::fetcher
