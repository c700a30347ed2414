#pragma once
// A production installation's profiles from one archive, the profile bundle:
// it is downloaded, unpacked into the user's container, every profile file of
// the container's three profile folders is registered in its kind's database,
// and the port reports how many profiles each database then lists.
//
//   bundle_port_t::update                  on the caller's thread: starts the chain
//     BundleUpdatesManager::download       a worker thread of its own fetches the bundle
//     BundleUpdatesManager::update_container   on that worker: unpack, copy, register
//   then exactly one of result (the counts) or failure (code 5 for the
//   download, 6 for the installation), also on that worker.
//
// What the bundle may change in the container: only what it holds below
// "LUTs/", the documented layout; everything else in it (a "preferences.json"
// or a database at its top, say) is logged and left out. Every file arrives
// through a new file beside its target renamed over it, so an installation cut
// short leaves whole files, old or new. Installations of one process run one
// after another.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/platform/services/BundleFiles.h"
#include "vorlance/platform/services/ProductionPorts.h"
#include "vorlance/promise/Promise.h"
#include "vorlance/user/User.h"

namespace vorlance::common::profile {

// One bundle update, shared by every step of its chain.
class BundleUpdatesManager : public std::enable_shared_from_this<BundleUpdatesManager> {
public:
    BundleUpdatesManager(std::string address, std::string access_token, std::shared_ptr<platform::User> user,
                         std::vector<uint8_t> lut_key, bundle_transfer_options_t options);
    ~BundleUpdatesManager();
    BundleUpdatesManager(const BundleUpdatesManager&) = delete;
    BundleUpdatesManager& operator=(const BundleUpdatesManager&) = delete;

    // Starts the transfer on a thread of its own and returns at once; the
    // promise resolves there with the bundle's path, or rejects with an Error
    // (also when no thread can be started).
    promise::Promise<std::string> download(bundle_progress_t progress);

    // Unpacks the bundle into the container and registers the profile files
    // of all three kinds, on the calling thread. Rejects with an Error: the
    // extraction's, a profile file's reader's (the files before it stay
    // registered, the rest are not looked at), or 400 for any other failure
    // (a profile folder that cannot be read, a missing or malformed
    // "LUTs/references.json").
    promise::Promise<void> update_container(const std::string& bundle_path);

private:
    void register_profiles();
    void register_common(platform::film::ProfileStorage& storage, const std::string& folder,
                         const std::string& relative_folder, const std::string& cache_folder);
    void register_cameras();

    std::string address_;
    std::string access_token_;
    std::shared_ptr<platform::User> user_;
    std::vector<uint8_t> lut_key_;
    bundle_transfer_options_t options_;
};

class ProfilesBundle {
public:
    // Unpacks the archive into a new folder of the user's private temporary
    // folder, copies what it holds below "LUTs" into destination/LUTs, and
    // removes the extraction folder. Settled before it returns. Errors (400):
    // "Can't get temporary path", "Can't create archive temporary folder",
    // those of unzip_to, "Can't copy directory: <extraction> -> <destination>".
    static promise::Promise<void> extract(const std::string& archive, const std::string& destination,
                                          const bundle_progress_t& progress);
};

}  // namespace vorlance::common::profile

namespace vorlance::platform::fetcher {

// The bundle's address: the base, a "/" unless the base is empty or ends in
// one, and "raw_profiles.vorlsbundle".
std::string bundle_address(const std::string& base_url);

class bundle_port_t final : public IProductionBundlePort {
public:
    // Throws std::invalid_argument "Production bundle dependencies are
    // incomplete" when the user is missing or the base address, the token or
    // the key is empty.
    bundle_port_t(std::shared_ptr<User> user, std::string base_url, std::string access_token,
                  std::vector<uint8_t> lut_key,
                  common::profile::bundle_transfer_options_t options =
                      common::profile::bundle_transfer_options_t::from_process());
    ~bundle_port_t() override;

    // Starts one update and returns once its worker runs. Progress is the
    // download's percent, cut to a whole number; the extraction reports none.
    void update(production_bundle_port_callbacks_t callbacks) override;
    // A started update runs to its end (the service stops passing its
    // callbacks on); nothing to do here.
    void cancel() override {}

private:
    std::shared_ptr<User> user_;
    std::string base_url_;
    std::string access_token_;
    std::vector<uint8_t> lut_key_;
    common::profile::bundle_transfer_options_t options_;
};

}  // namespace vorlance::platform::fetcher
