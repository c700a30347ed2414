#include "vorlance/platform/services/ProfileBundle.h"

#include <openssl/crypto.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "InstallationFolders.h"
#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/network/CameraReferences.h"
#include "vorlance/platform/services/ProfileFileCheck.h"
#include "vorlance/platform/services/ProfileMetadata.h"
#include "vorlance/platform/winos/FileLock.h"

namespace vorlance::common::profile {
namespace {

namespace fs = std::filesystem;

// The only part of a bundle that is installed: the profile tree.
constexpr const char* profile_tree = "LUTs";
constexpr const char* references_name = "references.json";

// Makes a promise and runs the body with its Defer at once; whatever the body
// throws rejects the promise as an Error, so that every rejection of the
// bundle's chain is one.
template <class T, class Body>
promise::Promise<T> execute(Body&& body) {
    return promise::make_promise<T>([&](const promise::Defer<T>& defer) {
        try {
            body(defer);
        } catch (...) {
            defer.reject(promise::rejection_error(std::current_exception()));
        }
    });
}

// Installs the extracted profile tree into the container as one set: it is
// copied into a staging folder of the container (so that the copy, which may
// fail on a full disk, touches nothing installed), then swapped in. False
// when any of it fails; the container then holds what it held before. A
// process killed meanwhile leaves the set for the next installation to make
// whole (InstallationFolders.h).
bool install_profile_tree(const std::string& extracted, const std::string& destination) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(extracted, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != profile_tree) {
            log_message(" **** ProfilesBundle: %s of the bundle is not installed: only %s/ is", name.c_str(),
                        profile_tree);
        }
    }
    if (ec) return false;
    const std::string tree = join_path(extracted, profile_tree);
    if (!fs::is_directory(fs::symlink_status(tree, ec))) {
        log_message(" **** ProfilesBundle: the bundle holds no %s/ folder", profile_tree);
        return true;
    }
    const auto staging = make_container_folder(destination, staging_folder_role);
    if (!staging) return false;
    const auto replaced = make_container_folder(destination, replaced_folder_role);
    if (!replaced) return false;
    if (!copy_directory(tree, staging->path())) return false;
    bool kept_replaced = false;
    const bool installed =
        swap_in_tree(staging->path(), join_path(destination, profile_tree), replaced->path(), kept_replaced);
    if (kept_replaced) replaced->keep();
    return installed;
}

// The camera references document of a bundle ("LUTs/references.json").
Result<camera::References> read_references(const std::string& path) {
    const auto document = read_file_bytes(path);
    if (!document) return fail(400, "The camera references of the bundle could not be read: " + path);
    try {
        const nlohmann::json j =
            parse_json_bounded(std::string_view(reinterpret_cast<const char*>(document->data()), document->size()));
        if (!j.is_object()) throw std::invalid_argument("it is not a JSON object");
        return j.get<camera::References>();
    } catch (const std::exception& e) {
        return fail(400, std::string("The camera references of the bundle are malformed: ") + e.what());
    }
}

// What of the unpacked tree is no profile at its place is taken out of it
// before the tree is installed, so that nothing unchecked reaches the
// container: a folder below a profile folder (a page in it, the reader's
// cache files), a file that is no profile by its name, a link.
void leave_out(const fs::path& path, const std::string& shown, const fs::file_status& status, const char* reason) {
    const bool folder = fs::is_directory(status);
    log_message(" **** ProfilesBundle: %s%s of the bundle is not installed%s: %s", shown.c_str(), folder ? "/" : "",
                folder ? ", nor anything in it" : "", reason);
    fs::remove_all(path);
}

// A file of the container that cannot be read as a sound profile is left
// out of the databases: no row is made of it, and one bad file must not keep
// every later bundle from registering.
void skip_unreadable(const std::string& name, const Error& error) {
    log_message(true, " **** BundleUpdatesManager Error: %s is not registered: %s", name.c_str(),
                error.message().c_str());
}

// Installations of one process run one after another: two of them would
// otherwise interleave their copies and registrations.
std::mutex& installation_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

BundleUpdatesManager::BundleUpdatesManager(std::string address, std::string access_token,
                                           std::shared_ptr<platform::User> user, std::vector<uint8_t> lut_key,
                                           bundle_transfer_options_t options)
    : address_(std::move(address)),
      access_token_(std::move(access_token)),
      user_(std::move(user)),
      lut_key_(std::move(lut_key)),
      options_(std::move(options)) {}

BundleUpdatesManager::~BundleUpdatesManager() {
    OPENSSL_cleanse(access_token_.data(), access_token_.size());
    OPENSSL_cleanse(lut_key_.data(), lut_key_.size());
}

promise::Promise<std::string> BundleUpdatesManager::download(bundle_progress_t progress) {
    return execute<std::string>([&](const promise::Defer<std::string>& defer) {
        start_bundle_download(defer, address_, access_token_, std::move(progress), options_);
    });
}

promise::Promise<void> BundleUpdatesManager::update_container(const std::string& bundle_path,
                                                              const installation_wait_t& waiting) {
    return execute<void>([&](const promise::Defer<void>& defer) {
        // An empty folder would put the profile tree at the file-system root.
        if (user_->container_dir().empty()) {
            defer.reject(Error(400, "The user container has no folder to install the bundle into"));
            return;
        }
        std::unique_lock<std::mutex> installing(installation_mutex(), std::try_to_lock);
        if (!installing.owns_lock()) {
            if (waiting) waiting(true);
            installing.lock();
            if (waiting) waiting(false);
        }
        ProfilesBundle::extract(
            bundle_path, user_->container_dir(), bundle_progress_t(),
            [this](const std::string& tree) { return check_tree(tree); }, waiting)
            .then([this, defer] {
                register_profiles();
                defer.resolve();
            })
            .fail([defer](const std::exception_ptr& failure) { defer.reject(promise::rejection_error(failure)); });
    });
}

Error BundleUpdatesManager::check_tree(const std::string& tree) const {
    struct folder_t {
        const char* name;
        bool camera;
    };
    static constexpr folder_t folders[] = {{"film", false}, {"print", false}, {"camera", true}};
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(tree, ec))) return Error();  // nothing will be installed
    try {
        // Listed whole before anything is taken out.
        const std::vector<fs::directory_entry> top{fs::directory_iterator(tree), fs::directory_iterator()};
        for (const auto& entry : top) {
            const std::string name = entry.path().filename().string();
            const fs::file_status status = entry.symlink_status();
            const bool folder =
                std::any_of(std::begin(folders), std::end(folders), [&](const folder_t& f) { return name == f.name; });
            if (folder ? fs::is_directory(status) : name == references_name && fs::is_regular_file(status)) continue;
            leave_out(entry.path(), std::string(profile_tree) + "/" + name, status,
                      "only the profile folders film/, print/ and camera/ and references.json are installed");
        }
        for (const folder_t folder : folders) {
            const std::string path = join_path(tree, folder.name);
            if (!fs::is_directory(fs::symlink_status(path, ec))) continue;
            const std::vector<std::string> names = list_profile_files(path);
            const std::vector<fs::directory_entry> entries{fs::directory_iterator(path), fs::directory_iterator()};
            for (const auto& entry : entries) {
                const std::string name = entry.path().filename().string();
                const std::string shown = std::string(profile_tree) + "/" + folder.name + "/" + name;
                const fs::file_status status = entry.symlink_status();
                if (!fs::is_regular_file(status) || std::find(names.begin(), names.end(), name) == names.end()) {
                    leave_out(entry.path(), shown, status,
                              "only profile files directly in the profile folder are installed");
                    continue;
                }
                const std::string file = join_path(path, name);
                const Error unsound = folder.camera ? platform::check_camera_profile_file(file, lut_key_)
                                                    : platform::check_film_profile_file(file, lut_key_);
                if (unsound) {
                    return Error(400,
                                 "The bundle's profile " + shown +
                                     " is not sound, so nothing of the bundle was installed: " + unsound.message());
                }
            }
        }
    } catch (const std::exception& e) {
        return Error(400, std::string("The bundle's profile folder could not be read: ") + e.what());
    }
    // The registration reads the references the bundle brings, else those
    // installed before it: one of the two must be there and readable.
    const std::string bundled = join_path(tree, references_name);
    const std::string installed = join_path(join_path(user_->container_dir(), profile_tree), references_name);
    const bool brought = fs::exists(fs::symlink_status(bundled, ec));
    const auto references = read_references(brought ? bundled : installed);
    return references ? Error() : references.error();
}

void BundleUpdatesManager::register_profiles() {
    register_common(*user_->film_storage(), user_->film_profiles_dir(false), user_->film_profiles_dir(true),
                    user_->film_cache_dir());
    register_common(*user_->print_storage(), user_->print_profiles_dir(false), user_->print_profiles_dir(true),
                    user_->print_cache_dir());
    register_cameras();
}

void BundleUpdatesManager::register_common(platform::film::ProfileStorage& storage, const std::string& folder,
                                           const std::string& relative_folder, const std::string& cache_folder) {
    const std::vector<std::string> names = list_profile_files(folder);
    // The readers leave a cache set of every file they parse, when they can.
    make_directories(cache_folder);
    for (const std::string& name : names) {
        const auto file = read_mlut_xmp(join_path(folder, name), lut_key_, cache_folder, false);
        if (!file) {
            skip_unreadable(name, file.error());
            continue;
        }
        if (const Error unsound = platform::check_film_profile(*file)) {
            skip_unreadable(name, unsound);
            continue;
        }
        ProfileInfo info;
        info.id = mlut_profile_id(*file);
        info.caption = mlut_profile_caption(*file);
        info.author = mlut_author(*file);
        info.revision = mlut_revision(*file);
        info.film_type = mlut_film_type(*file);
        info.color_type = mlut_color_type(*file);
        info.ISO_index = static_cast<uint32_t>(mlut_iso_index(*file));
        info.datetime = mlut_datetime(*file);
        info.is_photo_enabled = mlut_photo_enabled(*file);
        info.is_video_enabled = mlut_video_enabled(*file);
        info.expand_mode = mlut_expand_blending_mode(*file);
        info.expand_impact = mlut_expand_impact(*file);
        info.local_path = join_path(relative_folder, name);
        info.file_size = file->luts.size();
        info.is_published = true;
        if (const Error stored = storage.update_locked(info, false)) {
            log_message(true, " **** BundleUpdatesManager Error: %s %s %s:%i", info.id.c_str(),
                        stored.message().c_str(), __FILE__, __LINE__);
        }
    }
}

void BundleUpdatesManager::register_cameras() {
    platform::camera::ProfileStorage& storage = *user_->camera_storage();
    const std::string folder = user_->camera_profiles_dir(false);
    const std::vector<std::string> names = list_profile_files(folder);

    const std::string references_path = join_path(join_path(user_->container_dir(), profile_tree), references_name);
    auto read = read_references(references_path);
    if (!read) throw read.error();
    const camera::References& references = *read;
    if (const Error stored = storage.update_references(references)) {
        log_message(true, " **** BundleUpdatesManager Error: %s %s:%i", stored.message().c_str(), __FILE__, __LINE__);
    }

    const std::string cache_folder = user_->camera_cache_dir();
    make_directories(cache_folder);
    for (const std::string& name : names) {
        const auto file = read_clut_xmp(join_path(folder, name), lut_key_, cache_folder, false);
        if (!file) {
            skip_unreadable(name, file.error());
            continue;
        }
        if (const Error unsound = platform::check_camera_profile(*file)) {
            skip_unreadable(name, unsound);
            continue;
        }
        camera::ProfileInfo info;
        info.id = clut_profile_id(*file);
        info.caption = clut_caption(*file);
        info.author = clut_author(*file);
        info.revision = clut_revision(*file);
        info.vendor_id = clut_vendor(*file);
        info.model_id = clut_model(*file);
        info.format_id = clut_format(*file);
        info.is_photo_enabled = clut_photo_enabled(*file);
        info.is_video_enabled = clut_video_enabled(*file);
        info.local_path = join_path(user_->camera_profiles_dir(true), name);
        info.file_size = file->lut.size();
        info.is_published = true;
        if (const Error stored = storage.update_camera_profile(info)) {
            log_message(true, " **** BundleUpdatesManager Error: %s %s %s:%i", info.id.c_str(),
                        stored.message().c_str(), __FILE__, __LINE__);
        }
    }
}

promise::Promise<void> ProfilesBundle::extract(const std::string& archive, const std::string& destination,
                                               const bundle_progress_t& progress, const tree_check_t& check,
                                               const installation_wait_t& waiting) {
    return execute<void>([&](const promise::Defer<void>& defer) {
        // An empty folder would put the profile tree at the file-system root.
        if (destination.empty()) {
            defer.reject(Error(400, "The bundle has no folder to be installed into"));
            return;
        }
        // One installation into a container at a time, in any process: it
        // holds the profile tree locked from here until its set is in place.
        // Whatever staging or replaced folder it finds then was left by an
        // installation that was stopped, and the set it left half swapped in
        // is whole again before anything of this bundle is unpacked.
        const std::string tree = join_path(destination, profile_tree);
        if (const Error made = make_directories(tree)) {
            defer.reject(Error(400, "Can't make the profile folder " + tree + ": " + made.message()));
            return;
        }
        bool waited = false;
        const auto locked = platform::winos::FileLock::Make(tree, platform::winos::FileLock::Mode::exclusive, [&] {
            waited = true;
            if (waiting) waiting(true);
        });
        if (waited && waiting) waiting(false);
        if (!locked) {
            defer.reject(Error(400, "Can't lock the profile folder: " + locked.error().message()));
            return;
        }
        if (const Error left = finish_killed_installations(destination, tree)) {
            defer.reject(left);
            return;
        }
        const auto temporary = private_temp_folder();
        if (!temporary) {
            log_message(true, " **** ProfilesBundle Error: %s %s:%i", temporary.error().message().c_str(), __FILE__,
                        __LINE__);
            defer.reject(Error(400, "Can't get temporary path"));
            return;
        }
        const auto unpacking = make_unpacking_folder(*temporary, unpacking_folder_role);
        if (!unpacking) {
            defer.reject(Error(400, "Can't create archive temporary folder"));
            return;
        }
        const InstallationFolder& folder = *unpacking;
        if (Error unpacked = unzip_to(archive, folder.path(), progress)) {
            defer.reject(unpacked);
            return;
        }
        if (check) {
            if (Error refused = check(join_path(folder.path(), profile_tree))) {
                defer.reject(refused);
                return;
            }
        }
        if (!install_profile_tree(folder.path(), destination)) {
            defer.reject(Error(400, "Can't copy directory: " + folder.path() + " -> " + destination));
            return;
        }
        defer.resolve();
    });
}

}  // namespace vorlance::common::profile

namespace vorlance::platform::fetcher {
namespace {

// Calls a callback of the workflow's side; what it throws stays here, so that
// a result is never followed by a failure.
template <class Callback, class... Args>
void deliver(const Callback& callback, Args&&... args) {
    if (!callback) return;
    try {
        callback(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        log_message(true, " **** bundle_port_t Error: a callback threw: %s %s:%i", e.what(), __FILE__, __LINE__);
    } catch (...) {
        log_message(true, " **** bundle_port_t Error: a callback threw %s:%i", __FILE__, __LINE__);
    }
}

}  // namespace

std::string bundle_address(const std::string& base_url) {
    std::string address = base_url;
    if (!address.empty() && address.back() != '/') address += '/';
    return address + common::profile::bundle_file_name;
}

bundle_port_t::bundle_port_t(std::shared_ptr<User> user, std::string base_url, std::string access_token,
                             std::vector<uint8_t> lut_key, common::profile::bundle_transfer_options_t options)
    : user_(std::move(user)),
      base_url_(std::move(base_url)),
      access_token_(std::move(access_token)),
      lut_key_(std::move(lut_key)),
      options_(std::move(options)) {
    if (!user_ || base_url_.empty() || access_token_.empty() || lut_key_.empty()) {
        throw std::invalid_argument("Production bundle dependencies are incomplete");
    }
}

bundle_port_t::~bundle_port_t() {
    OPENSSL_cleanse(access_token_.data(), access_token_.size());
    OPENSSL_cleanse(lut_key_.data(), lut_key_.size());
}

void bundle_port_t::update(production_bundle_port_callbacks_t callbacks) {
    auto manager = std::make_shared<common::profile::BundleUpdatesManager>(bundle_address(base_url_), access_token_,
                                                                           user_, lut_key_, options_);
    auto progress = std::move(callbacks.progress);
    auto waiting = std::move(callbacks.waiting);
    auto result = std::move(callbacks.result);
    auto failure = std::move(callbacks.failure);
    auto user = user_;

    manager->download([progress](float percent) { deliver(progress, static_cast<uint64_t>(std::max(percent, 0.0f))); })
        .then([manager, user, waiting, result, failure](const std::string& path) {
            return manager->update_container(path, [waiting](bool waits) { deliver(waiting, waits); })
                .then([user, result, failure] {
                    production_bundle_counts_t counts;
                    try {
                        counts.film = user->film_storage()->list(-1).size();
                        counts.print = user->print_storage()->list(-1).size();
                        counts.camera = user->camera_storage()->list().size();
                    } catch (...) {
                        const Error error = promise::rejection_error(std::current_exception());
                        deliver(failure, fetcher_error_t{6, error.message()});
                        return;
                    }
                    deliver(result, counts);
                })
                .fail([failure](const std::exception_ptr& rejection) {
                    deliver(failure, fetcher_error_t{6, promise::rejection_error(rejection).message()});
                });
        })
        .fail([failure](const std::exception_ptr& rejection) {
            deliver(failure, fetcher_error_t{5, promise::rejection_error(rejection).message()});
        });
}

}  // namespace vorlance::platform::fetcher
