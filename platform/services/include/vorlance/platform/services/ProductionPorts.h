#pragma once
// The profile update services of the fetcher program and the ports they reach
// their work through.
//
// The production services (ProductionServices.h) implement the workflow's
// service interfaces over these ports: one manager port per kind (check and
// download against the profile service), one verifier port per kind (checksum
// verification of the installed files, over a verification source and the
// process-wide verification executor) and one bundle port (a production
// installation from one archive). The services add the run generation, the
// kind, the "at most one terminal callback" rule and the clamping of progress;
// a port only calls the plain records below.
//
// Rules every port keeps:
//  - every member of a callback record may be empty; a port calls only those
//    that are set;
//  - callbacks may come from any thread, also before the call that received
//    them has returned;
//  - cancel() returns at once, never throws and is harmless when nothing runs;
//  - kind() never changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/platform/fetcher/FetcherSnapshot.h"
#include "vorlance/platform/fetcher/ServicePorts.h"

namespace vorlance::platform::fetcher {

// What the program's start-up reads from its settings and hands to the service
// factory, which keeps its own copy. The keys and the token are settings of
// the installation, never part of the program.
struct production_profile_service_config_t {
    std::string update_api_url;       // the profile service's JSON-RPC endpoint (path "/v1/api")
    std::string container_id;         // the user container the profiles go to
    std::string service_key;          // base58 text of the service key, handed to the service client
    std::string client_name;          // handed to the service client
    std::string root_path;            // root folder text of every container the services open; may be empty
    std::string bundle_base_url;      // the bundle is "<bundle_base_url>/raw_profiles.vorlsbundle"
    std::string bundle_access_token;  // bearer token of the bundle download
    std::vector<uint8_t> lut_key;     // the 32-byte key of the profile LUT cipher
    uint8_t user_flags = 0;           // flags of the container the bundle port opens (platform::UserHolder)
};

// ---- callback records handed to the ports --------------------------------

struct production_profile_check_callbacks_t {
    // The number of profiles new or changed on the service: what the next
    // fetch downloads.
    std::function<void(uint64_t count)> result;
    std::function<void(fetcher_error_t error)> failure;  // code 2
};

// Fetch and verify.
struct production_profile_run_callbacks_t {
    // percent: 0 to 100 (the services clamp larger values); profile_name: the
    // display name of the profile in work, or empty.
    std::function<void(uint64_t percent, std::string profile_name)> progress;
    // fetch: the number of profiles the kind's storage lists afterwards;
    // verify: the number of profiles checked.
    std::function<void(uint64_t count)> result;
    std::function<void(fetcher_error_t error)> failure;  // code 3 fetch, 4 verify
};

struct production_bundle_port_callbacks_t {
    std::function<void(uint64_t percent)> progress;  // the bundle download
    // After the download: true when the installation waits for another
    // installation into the same container to end, false once it goes on.
    std::function<void(bool waiting)> waiting;
    std::function<void(production_bundle_counts_t counts)> result;
    std::function<void(fetcher_error_t error)> failure;  // code 5 download, 6 installation
};

// ---- ports ---------------------------------------------------------------

// Checks and downloads the profiles of one kind against the profile service.
class IProductionProfileManagerPort {
public:
    virtual ~IProductionProfileManagerPort();
    virtual profile_kind_t kind() const = 0;
    // Starts an update check; it ends with at most one call, of result or of
    // failure. May throw when the check cannot be started at all.
    virtual void check(production_profile_check_callbacks_t callbacks) = 0;
    // Downloads and installs what the last check found: progress any number of
    // times, then at most one result or failure. A fetch ended by cancel() may
    // end with no terminal call. May throw when it cannot be started.
    virtual void fetch(production_profile_run_callbacks_t callbacks) = 0;
    // Asks the running download to stop.
    virtual void cancel() = 0;
};

// Downloads the profile bundle and installs the profiles of every kind.
class IProductionBundlePort {
public:
    virtual ~IProductionBundlePort();
    // Progress of the download, then result (the installed profiles per kind)
    // or failure.
    virtual void update(production_bundle_port_callbacks_t callbacks) = 0;
    virtual void cancel() = 0;
};

// Checks every installed profile of one kind against its checksum file.
class IProductionProfileVerifierPort {
public:
    virtual ~IProductionProfileVerifierPort();
    virtual profile_kind_t kind() const = 0;
    // Progress per checked profile, then result (the number checked) or
    // failure. After cancel() or a newer verify() no callback of this call
    // comes.
    virtual void verify(production_profile_run_callbacks_t callbacks) = 0;
    virtual void cancel() = 0;
};

// ---- verification sources ------------------------------------------------

// One installed profile as the verifier walks them.
struct verification_item_t {
    std::string id;    // the profile id of its database row
    std::string name;  // the display name shown with progress
    std::string path;  // the full path of the profile file
};

struct verification_listing_t {
    std::vector<verification_item_t> items;
    std::optional<fetcher_error_t> error;  // set when the listing failed; the items are then ignored
};

enum class file_check_status_t : int32_t { valid = 0, invalid = 1, error = 2 };

struct file_check_result_t {
    file_check_status_t status = file_check_status_t::error;
    std::optional<fetcher_error_t> error;
    bool rewrite_checksum = false;
    // When rewrite_checksum is set: the 32 lower-case hexadecimal digits of
    // the MD5 of the file just parsed, for write_checksum to store.
    std::string checksum;
};

// What the verifier port needs of one kind's installation. Every call comes
// from the verification executor's worker, one at a time.
class IProductionProfileVerificationSource {
public:
    virtual ~IProductionProfileVerificationSource();
    virtual profile_kind_t kind() const = 0;
    // Creates the kind's cache folder when it is missing.
    virtual std::optional<fetcher_error_t> ensure_cache_folder() = 0;
    // The installed profiles of the kind.
    virtual verification_listing_t enumerate() = 0;
    // Compares the file with its checksum file, or re-reads it when they differ.
    virtual file_check_result_t check_file(const verification_item_t& item) = 0;
    // Stores the checksum of a sound file when the check asks for it.
    virtual std::optional<fetcher_error_t> write_checksum(const verification_item_t& item,
                                                          const file_check_result_t& result) = 0;
    // Deletes an unsound profile file.
    virtual std::optional<fetcher_error_t> remove_file(const verification_item_t& item) = 0;
};

// The manager port and the verification source of one kind, made together by
// the service factory.
struct production_profile_manager_binding_t {
    std::shared_ptr<IProductionProfileManagerPort> manager;
    std::shared_ptr<IProductionProfileVerificationSource> verification_source;
};

// Runs verification jobs one after another on one worker thread of its own.
class IProfileVerificationExecutor {
public:
    virtual ~IProfileVerificationExecutor();
    // The job runs later on the worker thread, after every job posted before it.
    virtual void post(std::function<void()> job) = 0;
};

}  // namespace vorlance::platform::fetcher
