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
// or a database at its top, say) is logged and left out, and so is what
// "LUTs/" holds that is no profile at its place (see check_tree). A bundle
// installs as a set or not at all: every profile it holds is parsed in the
// extraction folder first (one that is no sound profile refuses the whole
// bundle, and so do camera references that cannot be read), then the tree is
// copied into a staging folder of the container and swapped in by renames;
// when any step fails, the container keeps its old set. The registration that follows
// leaves out (and logs) a file of the container that is no sound profile.
// Installations of one process run one after another, and so do their
// extractions into one container in any process. A process killed during an
// installation leaves its folders and, during the swap, a set half swapped
// in: the next installation undoes that swap, so the container holds one
// whole set again, and removes what the killed one left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/platform/services/BundleFiles.h"
#include "vorlance/platform/services/ProductionPorts.h"
#include "vorlance/promise/Promise.h"
#include "vorlance/user/User.h"

namespace vorlance::common::profile {

// Told true when an installation has to wait for another installation into
// the same container (of this process or of another) to end, and false once
// it goes on.
using installation_wait_t = std::function<void(bool waiting)>;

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
    // extraction's, check_tree's (nothing is installed then), or 400 for any
    // other failure (a profile folder that cannot be read). `waiting` (when
    // set) hears when the installation waits for another one to end, and
    // when it no longer does.
    promise::Promise<void> update_container(const std::string& bundle_path, const installation_wait_t& waiting = {});

    // Takes out of the unpacked profile tree, and logs, everything that is
    // no profile at its place: all but the folders "film/", "print/" and
    // "camera/" and "references.json" at its top, and in those folders all
    // but the files list_profile_files names (so no folder below them, no
    // cache file, no link). Then tells whether what is left may be installed:
    // 400 naming the first profile file that is no sound profile of its kind,
    // or the camera references (the bundle's, else the installed ones) when
    // they cannot be read.
    Error check_tree(const std::string& tree) const;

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
    // Looks at the unpacked "LUTs" folder before anything of it is installed,
    // and may take out of it what is not to be installed.
    using tree_check_t = std::function<Error(const std::string& tree)>;

    // Unpacks the archive into a new folder of the user's private temporary
    // folder, has `check` (when set) look at what it holds below "LUTs",
    // installs that as a set into destination/LUTs, and removes the extraction
    // folder. Settled before it returns. First it waits for any other
    // installation into destination/LUTs and mends what a killed one left
    // there. Errors (400): "The bundle has no folder to be installed into"
    // (an empty destination), "Can't make the profile folder <path>: <why>",
    // "Can't lock the profile folder: <why>", "An earlier installation left
    // <folder>, and the profiles it had replaced could not all be put back" (nothing is installed then), "Can't get temporary path",
    // "Can't create archive temporary folder", those of unzip_to, the check's,
    // "Can't copy directory: <extraction> -> <destination>" (the destination
    // then holds what it held before). `waiting`, when set, is told of a wait
    // for another installation.
    static promise::Promise<void> extract(const std::string& archive, const std::string& destination,
                                          const bundle_progress_t& progress, const tree_check_t& check = {},
                                          const installation_wait_t& waiting = {});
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
    // download's percent, cut to a whole number; the extraction reports none,
    // but a wait for another installation into the container is told.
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
