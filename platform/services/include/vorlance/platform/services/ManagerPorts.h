#pragma once
// The manager ports: the update manager of one kind (UpdatesManager.h) seen
// through IProductionProfileManagerPort, and the download driver behind their
// fetch.
//
// check: the manager's check, which asks the profile service and waits for
// its answers, run by the port's check runner (by default on a thread of its
// own, never on the caller's: in the fetcher program that is the window's);
// check returns at once. The pending list's length goes into the state's
// pending_count and to result. Every rejection, and an exception the
// manager's check throws, reaches failure with code 2 and the Error's
// message, the exception's text, or "Profile update check failed".
//
// fetch: with nothing pending, result at once with the number of profiles
// the kind's storage lists, touching nothing else. Otherwise the manager's
// update with these handlers, installed before the download starts:
//  - progress: the percent of the announced bytes written (0 when nothing is
//    announced, never above 100), with an empty name;
//  - item started: progress with the profile's display name;
//  - item fetched: the profile's checksum file is removed (the new file that
//    took the installed one's place makes it stale), then progress with the
//    display name. A download that is refused or fails leaves the installed
//    file and its checksum file as they were;
//  - error: failure with code 3 and the error's message, once per failing
//    profile; the download goes on with the next;
//  - finally: result with the number of profiles the storage lists.
// A cancelled download ends with neither result nor failure.
//
// cancel: asks the manager's download to stop before its next profile, and
// gives up the service calls of every check running at that moment (they end
// with a failure, which the cancelled request drops); checks started later
// are not touched.
//
// The display name of a profile is its caption; in test mode film and camera
// profiles (not print media) add " (<id>)".
//
// The port template takes any manager with the members the update managers
// have: Record, check_updates(), update(), cancel(), listed_profile_count()
// and profile_file_path(id, relative).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/network/Client.h"
#include "vorlance/network/Deferred.h"
#include "vorlance/network/ProfileInfoProtocol.h"
#include "vorlance/platform/services/ProductionPorts.h"
#include "vorlance/platform/services/UpdatesManager.h"

namespace vorlance::platform::fetcher {

// Shared by a port and the downloads it starts.
struct manager_state_t {
    manager_state_t(profile_kind_t kind, bool test_mode) : kind(kind), test_mode(test_mode) {}

    const profile_kind_t kind;
    const bool test_mode;
    // Profiles the latest successful check found to download; written by
    // check, read by fetch.
    std::atomic<uint64_t> pending_count{0};
};

// A state whose test mode is whether VORLANCE_TEST_MODE_PROFILES exists now.
std::shared_ptr<manager_state_t> make_manager_state(profile_kind_t kind);

std::string profile_display_name(const manager_state_t& state, const network::ProfileInfoProtocol& profile);

// bytes_done of total_bytes in percent, cut toward zero and at most 100; 0
// when nothing was announced.
uint64_t download_percent(uint64_t total_bytes, uint64_t bytes_done);

// The failure of a check from whatever its promise was rejected with.
fetcher_error_t check_failure(const std::exception_ptr& reason);

// Runs a check's work; the port's default starts a detached thread for it
// (and throws std::system_error when none can be started).
using check_runner_t = std::function<void(std::function<void()> work)>;
void run_check_on_own_thread(std::function<void()> work);

// Starts the download of what the manager's last check found; returns at
// once. Throws when the download cannot be started.
template <class Manager>
void fetch_profiles(const std::shared_ptr<Manager>& manager, const std::shared_ptr<manager_state_t>& state,
                    production_profile_run_callbacks_t callbacks) {
    auto percent = std::make_shared<std::atomic<uint64_t>>(0);
    const std::shared_ptr<network::ProfileSession> session = manager->update();
    if (!session) throw std::runtime_error("Profile download could not be started");
    const auto progress = std::move(callbacks.progress);
    session->progress = [manager, percent, progress](uint64_t total, uint64_t written, uint64_t, uint64_t) {
        const uint64_t value = download_percent(total, written);
        percent->store(value);
        if (progress) progress(value, std::string());
    };
    session->item_started = [manager, state, percent, progress](const network::ProfileInfoProtocol& profile) {
        if (progress) progress(percent->load(), profile_display_name(*state, profile));
    };
    session->item_fetched = [manager, state, percent, progress](const network::ProfileInfoProtocol& profile) {
        std::remove((manager->profile_file_path(profile.id, false) + ".md5").c_str());
        if (progress) progress(percent->load(), profile_display_name(*state, profile));
    };
    session->error = [manager, failure = std::move(callbacks.failure)](const Error& error) {
        if (failure) failure(fetcher_error_t{3, error.message()});
    };
    session->finally = [manager, result = std::move(callbacks.result)] {
        if (result) result(manager->listed_profile_count());
    };
    if (!session->start()) throw std::runtime_error("Profile download could not be started");
}

template <class Manager>
class manager_port_t final : public IProductionProfileManagerPort {
public:
    using Record = typename Manager::Record;

    // Throws std::invalid_argument "Film profile manager must not be null"
    // (print media, camera: "Print ...", "Camera ...") without a manager.
    manager_port_t(std::shared_ptr<manager_state_t> state, std::shared_ptr<Manager> manager,
                   check_runner_t check_runner = &run_check_on_own_thread)
        : state_(std::move(state)), manager_(std::move(manager)), check_runner_(std::move(check_runner)) {
        if (!state_) throw std::invalid_argument("Profile manager state must not be null");
        if (!manager_) throw std::invalid_argument(missing_manager_text(state_->kind));
        if (!check_runner_) throw std::invalid_argument("Profile check runner must not be empty");
    }

    profile_kind_t kind() const override { return state_->kind; }

    void check(production_profile_check_callbacks_t callbacks) override {
        const std::shared_ptr<Manager> manager = manager_;
        const std::shared_ptr<manager_state_t> state = state_;
        // The check's calls are given up once a cancel comes after this point.
        const std::shared_ptr<std::atomic<uint64_t>> cancels = cancels_;
        const uint64_t cancels_at_start = cancels->load();
        check_runner_([manager, state, cancels, cancels_at_start, callbacks = std::move(callbacks)]() mutable {
            network::CallCancelScope scope([cancels, cancels_at_start] { return cancels->load() != cancels_at_start; });
            run_check(manager, state, std::move(callbacks));
        });
    }

    void fetch(production_profile_run_callbacks_t callbacks) override {
        const std::shared_ptr<Manager> manager = manager_;
        if (state_->pending_count.load() == 0) {
            if (callbacks.result) callbacks.result(manager->listed_profile_count());
            return;
        }
        fetch_profiles(manager, state_, std::move(callbacks));
    }

    void cancel() override {
        cancels_->fetch_add(1);
        manager_->cancel();
    }

    const std::shared_ptr<manager_state_t>& state() const { return state_; }

private:
    static void run_check(const std::shared_ptr<Manager>& manager, const std::shared_ptr<manager_state_t>& state,
                          production_profile_check_callbacks_t callbacks) {
        auto report = [failure = callbacks.failure](std::exception_ptr reason) {
            if (!failure) return;
            try {
                failure(check_failure(reason));
            } catch (...) {
            }
        };
        try {
            manager->check_updates()
                .then([state, result = std::move(callbacks.result)](const std::vector<Record>& pending) {
                    state->pending_count.exchange(pending.size());
                    if (!result) return;
                    try {
                        result(pending.size());
                    } catch (...) {
                        // The answer is given; what its receiver does with it is not a failure of the check.
                    }
                })
                .fail(report);
        } catch (...) {
            // The manager's check threw before it had a promise: nobody else hears of it here.
            report(std::current_exception());
        }
    }

    static const char* missing_manager_text(profile_kind_t kind) {
        switch (kind) {
            case profile_kind_t::print:
                return "Print profile manager must not be null";
            case profile_kind_t::camera:
                return "Camera profile manager must not be null";
            default:
                return "Film profile manager must not be null";
        }
    }

    std::shared_ptr<manager_state_t> state_;
    std::shared_ptr<Manager> manager_;
    check_runner_t check_runner_;
    std::shared_ptr<std::atomic<uint64_t>> cancels_ = std::make_shared<std::atomic<uint64_t>>(0);
};

using film_manager_port_t = manager_port_t<film::UpdatesManager>;
using print_manager_port_t = manager_port_t<print::UpdatesManager>;
using camera_manager_port_t = manager_port_t<camera::UpdatesManager>;
extern template class manager_port_t<film::UpdatesManager>;
extern template class manager_port_t<print::UpdatesManager>;
extern template class manager_port_t<camera::UpdatesManager>;

}  // namespace vorlance::platform::fetcher
