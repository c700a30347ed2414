#pragma once
// The contract between the update workflow and the profile update services.
//
// The workflow sees the services only through these interfaces. Rules every
// implementation keeps:
//  - every payload of a request carries the generation the request was started
//    with, and the handle's generation() returns it; the workflow treats a
//    handle of another generation as a request that was not started;
//  - profile payloads carry the service's kind;
//  - on_result and on_failure are terminal: at most one of them, at most once,
//    and no on_progress after it; a request cancelled before it ends calls
//    neither;
//  - callbacks may come from any thread, also before the start call returns;
//  - cancel(), kind() and generation() never throw, and cancel() never waits
//    for the caller's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vorlance/platform/fetcher/FetcherSnapshot.h"

namespace vorlance::platform::fetcher {

struct profile_check_result_t {
    profile_update_generation_t generation = 0;
    profile_kind_t kind = profile_kind_t::film;
    uint64_t count = 0;  // profiles new or changed on the update service; 0: nothing to fetch
};

struct profile_update_progress_t {
    profile_update_generation_t generation = 0;
    profile_kind_t kind = profile_kind_t::film;
    uint64_t percent = 0;  // 0 to 100; more counts as 100
    std::string profile_name;
};

struct profile_update_result_t {
    profile_update_generation_t generation = 0;
    profile_kind_t kind = profile_kind_t::film;
    uint64_t count = 0;  // reported by the service; the workflow does not read it
};

struct profile_update_failure_t {
    profile_update_generation_t generation = 0;
    profile_kind_t kind = profile_kind_t::film;
    fetcher_error_t error;  // code: the failed stage (2 check, 3 fetch, 4 verification)
};

struct production_bundle_progress_t {
    profile_update_generation_t generation = 0;
    uint64_t percent = 0;  // bundle download, 0 to 100
    // The bundle is downloaded and its installation waits for another
    // installation into the same container (another Sondrel's) to end.
    bool waiting_for_installation = false;
};

// Profiles of each kind that the databases list once the bundle is installed.
struct production_bundle_counts_t {
    uint64_t film = 0;
    uint64_t print = 0;
    uint64_t camera = 0;
};

struct production_bundle_result_t {
    profile_update_generation_t generation = 0;
    production_bundle_counts_t counts;
};

struct production_bundle_failure_t {
    profile_update_generation_t generation = 0;
    fetcher_error_t error;  // code 5
};

// Any member may be empty.
struct profile_check_callbacks_t {
    std::function<void(profile_check_result_t)> on_result;
    std::function<void(profile_update_failure_t)> on_failure;
};

struct profile_run_callbacks_t {
    std::function<void(profile_update_progress_t)> on_progress;
    std::function<void(profile_update_result_t)> on_result;
    std::function<void(profile_update_failure_t)> on_failure;
};

struct production_bundle_callbacks_t {
    std::function<void(production_bundle_progress_t)> on_progress;
    std::function<void(production_bundle_result_t)> on_result;
    std::function<void(production_bundle_failure_t)> on_failure;
};

// One started request. It may outlive the service that issued it.
class IProfileUpdateRequestHandle {
public:
    virtual ~IProfileUpdateRequestHandle() = default;
    virtual profile_update_generation_t generation() const = 0;
    // Any number of times, from any thread, also after the request ended.
    virtual void cancel() = 0;
    virtual bool is_cancelled() const = 0;
};

using request_handle_ptr_t = std::shared_ptr<IProfileUpdateRequestHandle>;

// Serves one kind.
class IProfileUpdateService {
public:
    virtual ~IProfileUpdateService() = default;
    virtual profile_kind_t kind() const = 0;
    // Compares the installed profiles with the update service's list.
    virtual request_handle_ptr_t check(profile_update_generation_t generation, profile_check_callbacks_t callbacks) = 0;
    // Downloads and installs what the check found.
    virtual request_handle_ptr_t fetch(profile_update_generation_t generation, profile_run_callbacks_t callbacks) = 0;
    // Checks every installed profile file against its checksum file.
    virtual request_handle_ptr_t verify(profile_update_generation_t generation, profile_run_callbacks_t callbacks) = 0;
};

class IProductionBundleService {
public:
    virtual ~IProductionBundleService() = default;
    // Downloads the profile bundle and installs its profiles of all kinds.
    virtual request_handle_ptr_t update(profile_update_generation_t generation,
                                        production_bundle_callbacks_t callbacks) = 0;
};

// Either operation may return an empty pointer or throw a standard exception
// whose text says what is missing.
class IProfileUpdateServiceFactory {
public:
    virtual ~IProfileUpdateServiceFactory() = default;
    virtual std::shared_ptr<IProfileUpdateService> create_profile_service(profile_kind_t kind) = 0;
    virtual std::shared_ptr<IProductionBundleService> create_bundle_service() = 0;
};

}  // namespace vorlance::platform::fetcher
