/*
 * Compares the profiles a service lists with the local storage and files, and starts downloads for
 * those that differ. A check clears abandoned downloads, requests the list, runs it through
 * compare and keeps the outcome in pending_; update then works from that list, so a check has to
 * come first. The camera manager also stores the reference tables before it asks for its profiles.
 * Sessions are kept in a map of the base class until they end, and lock_ guards that map as well
 * as the reads of pending_.
 */
#include "vorlance/platform/services/UpdatesManager.h"

#include <openssl/crypto.h>

#include <cstdlib>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/network/CameraReferences.h"
#include "vorlance/platform/services/ProfileFileCheck.h"
#include "vorlance/user/film/ProfileStorage.h"

namespace vorlance::network {
namespace {

// The rule for an installed profile: pending when its file is gone or
// unreadable (whatever its revision), when the service has a higher revision
// or another publication, or, in test mode, has it unpublished (the download
// then stores it published).
template <class Record>
void add_if_pending(const ProfileInfoProtocol& stored, Record entry, bool file_readable, bool test,
                    std::vector<Record>& found) {
    // The file is tested first because a matching row is worth nothing without it: stored and
    // listed at revision 3 with the same publication is still pending when the file is gone.
    if (!file_readable) {
        found.push_back(std::move(entry));
    } else if (stored.revision < entry.revision || stored.is_published != entry.is_published ||
               (!entry.is_published && test)) {
        // The stored row then says published while the service still says unpublished, so in test
        // mode such a profile is pending again at every check.
        entry.is_published = entry.is_published || test;
        found.push_back(std::move(entry));
    }
}

}  // namespace

void remove_abandoned_downloads_of(const platform::User& user, const std::string& folder) {
    // Without a container folder the kind's folder would be one below the root.
    if (!user.container_dir().empty()) remove_abandoned_downloads(folder);
}

// Starts the download at most once: the exchange lets one caller through, and later calls return
// false without touching the abandon handler. That handler runs when the download no longer
// exists, declines to start or throws, and an exception still reaches the caller.
bool UpdateSession::start() {
    if (started_.exchange(true)) return false;
    const auto download = download_.lock();
    bool started = false;
    try {
        started = download && download->start();
    } catch (...) {
        if (abandon_) abandon_();
        throw;
    }
    if (!started && abandon_) abandon_();
    return started;
}

ProfilesManager::ProfilesManager(const std::string& base_url, const std::string& container_id,
                                 const std::string& service_key, const std::string& client_name,
                                 const std::string& root_path, uint64_t timeout, std::vector<uint8_t> lut_key)
    : client_(make_client(base_url, container_id, service_key, client_name, root_path, timeout)),
      fetcher_(Fetcher::Make(client_->shared_user(), timeout)),
      lut_key_(std::move(lut_key)),
      test_mode_(std::getenv("VORLANCE_TEST_MODE_PROFILES") != nullptr) {}

ProfilesManager::~ProfilesManager() {
    // A plain memset before the memory is freed could be optimised away; OPENSSL_cleanse is not,
    // so the key does not linger on the heap.
    OPENSSL_cleanse(lut_key_.data(), lut_key_.size());
}

std::size_t ProfilesManager::session_count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sessions_.size();
}

void ProfilesManager::register_session(const std::shared_ptr<UpdateSession>& session) {
    std::lock_guard<std::mutex> lock(lock_);
    // The map holds a strong reference under the session's own address, which keeps the session
    // alive until end_session takes it out.
    sessions_[session.get()] = session;
}

// Drops the handlers first, so they go even if the session was never registered or has already
// ended. The map entry is moved into a local declared before the lock; locals are destroyed in
// reverse order, so a session whose last reference this is dies with lock_ released.
void ProfilesManager::end_session(ProfileSession& session) {
    session.clear_handlers();
    std::shared_ptr<ProfileSession> last;  // let go of after the lock
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = sessions_.find(&session);
    if (it == sessions_.end()) return;
    last = std::move(it->second);
    sessions_.erase(it);
}

}  // namespace vorlance::network

namespace vorlance::common::profile {

using network::add_if_pending;

UpdatesManager::UpdatesManager(const std::string& base_url, const std::string& container_id,
                               const std::string& service_key, const std::string& client_name,
                               const std::string& root_path, uint64_t timeout, std::vector<uint8_t> lut_key)
    : ProfilesManager(base_url, container_id, service_key, client_name, root_path, timeout, std::move(lut_key)) {
    log_message(" *** Test mode is: %s", test_mode() ? "ON" : "OFF");
}

promise::Promise<std::vector<ProfileInfo>> UpdatesManager::check_updates() {
    // The callback holds this reference, so the manager outlives the request. It must already be
    // owned by a shared_ptr, or shared_from_this throws.
    const auto self = std::static_pointer_cast<UpdatesManager>(shared_from_this());
    network::remove_abandoned_downloads_of(user(), profiles_folder());
    return request_profile_list().then([self](const std::vector<ProfileInfo>& listed) {
        return self->replace_pending(self->pending_, self->compare(listed));
    });
}

// Picks the listed profiles that need a download, skipping those not enabled for video. One
// without a stored row is taken whether published or not, unlike in the camera version below; test
// mode only marks it published.
std::vector<ProfileInfo> UpdatesManager::compare(const std::vector<ProfileInfo>& listed) {
    std::vector<ProfileInfo> found;
    const bool test = test_mode();
    for (const ProfileInfo& listed_entry : listed) {
        if (!listed_entry.is_video_enabled) continue;
        ProfileInfo entry = listed_entry;
        const auto stored = storage().get_locked(entry.id, platform::film::current_db_version);
        if (!stored) {
            if (!entry.is_published && test) entry.is_published = true;
            found.push_back(std::move(entry));
            continue;
        }
        const std::string path = profile_file_path(entry.id, false);
        // An error here is not passed on: it is logged and makes the profile count as unreadable,
        // hence pending.
        const Error access = check_file_access(path, 4);
        log_message(static_cast<bool>(access), "UpdatesManager profile: %s error: %s", path.c_str(),
                    access ? access.message().c_str() : "");
        add_if_pending(*stored, std::move(entry), !access, test, found);
    }
    return found;
}

std::shared_ptr<network::ProfileSession> UpdatesManager::update() {
    const auto self = std::static_pointer_cast<UpdatesManager>(shared_from_this());
    // The callback owns a reference to the manager, so the storage it writes to is still there
    // when an entry is recorded.
    return update_pending<ProfileInfo>(pending_, profiles_folder(), [self](const ProfileInfo& entry) {
        // Not checked: a row that could not be written leaves the profile
        // pending at the next check.
        self->storage().update_locked(entry, false);
    });
}

uint64_t UpdatesManager::listed_profile_count() {
    // Counts the rows in local storage, not the profiles in the service's last answer.
    return storage().list(-1).size();
}

std::vector<ProfileInfo> UpdatesManager::pending() const {
    // Returns a copy made under the lock, so the caller can walk it while another check replaces
    // the list.
    std::lock_guard<std::mutex> lock(lock_);
    return pending_;
}

Error UpdatesManager::check_download(const std::string& path) const {
    return platform::check_film_profile_file(path, lut_key());
}

}  // namespace vorlance::common::profile

namespace vorlance::platform::camera {

using network::add_if_pending;
using vorlance::camera::ProfileInfo;

std::shared_ptr<UpdatesManager> UpdatesManager::Make(const std::string& base_url, const std::string& container_id,
                                                     const std::string& service_key, const std::string& client_name,
                                                     const std::string& root_path, uint64_t timeout,
                                                     std::vector<uint8_t> lut_key) {
    // check_updates and update call shared_from_this, so the manager has to be owned by a
    // shared_ptr from the start.
    return std::shared_ptr<UpdatesManager>(
        new UpdatesManager(base_url, container_id, service_key, client_name, root_path, timeout, std::move(lut_key)));
}

promise::Promise<std::vector<ProfileInfo>> UpdatesManager::check_updates() {
    const auto self = std::static_pointer_cast<UpdatesManager>(shared_from_this());
    network::remove_abandoned_downloads_of(user(), user().camera_profiles_dir(false));
    return client()
        ->get_camera_references()
        .then([self](const vorlance::camera::References& references) {
            // The references are stored before the profile list is requested. A storage error is
            // thrown out of this step, so the list is then not requested.
            if (const Error failed = self->user().camera_storage()->update_references(references)) throw failed;
            return self->client()->get_camera_profile_list();
        })
        .then([self](const std::vector<ProfileInfo>& listed) {
            return self->replace_pending(self->pending_, self->compare(listed));
        });
}

// Picks the listed camera profiles that need a download, again only those enabled for video. The
// storage lookup depends on publication, so a missing row can mean either a new profile or one
// stored as unpublished.
std::vector<ProfileInfo> UpdatesManager::compare(const std::vector<ProfileInfo>& listed) {
    std::vector<ProfileInfo> found;
    const bool test = test_mode();
    ProfileStorage& storage = *user().camera_storage();
    for (const ProfileInfo& listed_entry : listed) {
        if (!listed_entry.is_video_enabled) continue;
        ProfileInfo entry = listed_entry;
        // Finds only rows stored as published (any in test mode).
        const auto stored = storage.get_by_key(entry.id, film::current_db_version);
        if (!stored) {
            // Outside test mode an unpublished profile without a found row is passed over. A row
            // stored as unpublished is not found either, so once the service publishes that
            // profile it is taken here as if new, whatever its revision.
            if (entry.is_published || test) {
                entry.is_published = true;
                found.push_back(std::move(entry));
            }
            continue;
        }
        // check_file_access returns an error on failure, so the negation turns "no error" into
        // readable.
        const bool readable = !check_file_access(profile_file_path(entry.id, false), 4);
        add_if_pending(*stored, std::move(entry), readable, test, found);
    }
    return found;
}

std::shared_ptr<network::ProfileSession> UpdatesManager::update() {
    const auto self = std::static_pointer_cast<UpdatesManager>(shared_from_this());
    return update_pending<ProfileInfo>(pending_, user().camera_profiles_dir(false), [self](const ProfileInfo& entry) {
        self->user().camera_storage()->update_camera_profile(entry);
    });
}

uint64_t UpdatesManager::listed_profile_count() {
    return user().camera_storage()->list().size();
}

std::string UpdatesManager::profile_file_path(const std::string& id, bool relative) const {
    return user().camera_profile_path(id, relative);
}

std::vector<ProfileInfo> UpdatesManager::pending() const {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_;
}

Error UpdatesManager::check_download(const std::string& path) const {
    // Uses the camera check, which expects one LUT, where the film check goes through a list of
    // them.
    return check_camera_profile_file(path, lut_key());
}

}  // namespace vorlance::platform::camera
