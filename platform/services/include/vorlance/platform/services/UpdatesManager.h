#pragma once
// The update managers of a cloud run: for one profile kind, which profiles of
// the profile service are new or changed against the user's container, and
// their download into the container's profile folder and database.
//
//   auto manager = platform::film::UpdatesManager::Make(api_url, container_id, key, name, root, 60, lut_key);
//   manager->check_updates().then([](const std::vector<ProfileInfo>& pending) { ... });
//   auto session = manager->update();   // the pending profiles, not yet downloading
//   session->item_fetched = ...;        // every handler wanted
//   session->start();
//
// A check asks the service for the kind's list (camera: first the reference
// tables, which go into the camera database) and keeps as pending, in list
// order, every entry enabled for video that the container lacks, whose file is
// gone or unreadable, whose revision on the service is higher, or whose
// publication differs (film and print media: unpublished entries are pending
// too; camera: only published ones, or any in test mode). In test mode
// (VORLANCE_TEST_MODE_PROFILES set when the manager was made) every
// unpublished entry is pending at every check and is stored as published. A
// failed list request leaves the pending list as it was. Every check first
// removes what killed downloads left in the kind's folder
// (network::remove_abandoned_downloads), whether anything is pending or not.
//
// An update downloads the pending entries on one worker thread into
// "<container>/LUTs/<kind>/<FNV-1a 64 of the id>.mlut" (camera ".clut"). A
// download replaces the installed file only when it is a profile of the
// kind: it parses with the profile LUT key and carries at least one LUT, none
// of them empty; any other body (a sign-in page with status 200, a file cut
// at a short Content-Length) is an error of the session, the installed file
// and its row stay as they were and the profile stays pending. Each profile
// downloaded is written into the kind's database with that path as its
// local_path, whatever the service said of its location, and with its
// address without the query (the signature that authorised the download is
// not kept), and then reported as fetched; an entry that a later check
// dropped from the pending list is neither written nor reported. The session
// ends with finally (or cancelled); the manager has let go of it by then.
//
// The handlers of a session keep the manager alive until the session ends, so
// a run may let go of the manager while a download still runs. The item
// fetched and error handlers run under the manager's lock: they must not call
// back into the manager.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorlance/network/Client.h"
#include "vorlance/network/Deferred.h"
#include "vorlance/network/Fetcher.h"
#include "vorlance/promise/Promise.h"
#include "vorlance/user/User.h"
#include "vorlance/user/camera/ProfileInfo.h"
#include "vorlance/user/film/ProfileInfo.h"

namespace vorlance::network {

using ProfileSession = Deferred<const ProfileInfoProtocol>;

// remove_abandoned_downloads of a kind's folder of the container; nothing
// when the container has no folder.
void remove_abandoned_downloads_of(const platform::User& user, const std::string& folder);

// The session an update hands out. It downloads only from start() on; a
// session that cannot start is let go of by its manager at once.
class UpdateSession final : public ProfileSession {
public:
    bool start() override;

private:
    friend class ProfilesManager;
    std::weak_ptr<DeferredFetcher> download_;
    std::function<void()> abandon_;
    std::atomic<bool> started_{false};
};

class ProfilesManager : public std::enable_shared_from_this<ProfilesManager> {
public:
    virtual ~ProfilesManager();
    ProfilesManager(const ProfilesManager&) = delete;
    ProfilesManager& operator=(const ProfilesManager&) = delete;

    // A new session over the pending profiles, registered and not started.
    virtual std::shared_ptr<ProfileSession> update() = 0;
    // The number of profiles the kind's storage lists.
    virtual uint64_t listed_profile_count() = 0;
    // The file of a profile: absolute, or (relative) its local_path.
    virtual std::string profile_file_path(const std::string& id, bool relative) const = 0;

    // Asks the running download to stop before its next profile; returns at once.
    void cancel() { fetcher_->cancel(); }

    // Why the complete download at `path` is not a profile of the kind, or none.
    virtual Error check_download(const std::string& path) const = 0;

    const std::shared_ptr<Client>& client() const { return client_; }
    const std::shared_ptr<Fetcher>& fetcher() const { return fetcher_; }
    platform::User& user() const { return client_->user(); }
    bool test_mode() const { return test_mode_; }
    // Sessions handed out and not yet ended.
    std::size_t session_count() const;

protected:
    // The service client of the container (its identity from the process's
    // settings) and a downloader into the client's user container; downloads
    // are read with `lut_key`, which is wiped when the manager goes.
    ProfilesManager(const std::string& base_url, const std::string& container_id, const std::string& service_key,
                    const std::string& client_name, const std::string& root_path, uint64_t timeout,
                    std::vector<uint8_t> lut_key);

    const std::vector<uint8_t>& lut_key() const { return lut_key_; }

    // The update of `pending` (a list of the kind's records, guarded by the
    // manager lock): downloads into `folder`, and `store` writes each
    // downloaded entry into the kind's database, under the manager lock.
    template <class Record>
    std::shared_ptr<ProfileSession> update_pending(std::vector<Record>& pending, std::string folder,
                                                   std::function<void(const Record&)> store);

    // Replaces the pending list under the manager lock; returns a copy.
    template <class Record>
    std::vector<Record> replace_pending(std::vector<Record>& pending, std::vector<Record> found) {
        std::lock_guard<std::mutex> lock(lock_);
        pending = std::move(found);
        return pending;
    }

    mutable std::mutex lock_;  // the session registry and the pending list

private:
    void register_session(const std::shared_ptr<UpdateSession>& session);
    void end_session(ProfileSession& session);

    std::shared_ptr<Client> client_;
    std::shared_ptr<Fetcher> fetcher_;
    std::map<const ProfileSession*, std::shared_ptr<ProfileSession>> sessions_;
    std::vector<uint8_t> lut_key_;
    bool test_mode_;
};

}  // namespace vorlance::network

namespace vorlance::common::profile {

// Film and print media: the same logic over four kind hooks.
class UpdatesManager : public network::ProfilesManager {
public:
    using Record = ProfileInfo;

    // Resolves with a copy of the new pending list, or rejects with the
    // list request's Error. The request runs on this thread, so the promise is
    // settled when it is returned.
    promise::Promise<std::vector<ProfileInfo>> check_updates();
    std::shared_ptr<network::ProfileSession> update() override;
    uint64_t listed_profile_count() override;
    std::vector<ProfileInfo> pending() const;
    // A film or print-media profile file with every LUT it carries deciphered.
    Error check_download(const std::string& path) const override;

    // The kind hooks; profile_file_path is the fourth.
    virtual promise::Promise<std::vector<ProfileInfo>> request_profile_list() = 0;
    virtual platform::film::ProfileStorage& storage() const = 0;
    // The kind's profiles folder, absolute.
    virtual std::string profiles_folder() const = 0;

protected:
    // Logs whether test mode is on.
    UpdatesManager(const std::string& base_url, const std::string& container_id, const std::string& service_key,
                   const std::string& client_name, const std::string& root_path, uint64_t timeout,
                   std::vector<uint8_t> lut_key);

private:
    std::vector<ProfileInfo> compare(const std::vector<ProfileInfo>& listed);

    std::vector<ProfileInfo> pending_;
};

}  // namespace vorlance::common::profile

namespace vorlance::common::profile {

// The film or the print-media manager: the shared logic over the hooks of
// `Kind` (a record of four static functions of the user container).
template <class Kind>
class KindUpdatesManager final : public UpdatesManager {
public:
    static std::shared_ptr<KindUpdatesManager> Make(const std::string& base_url, const std::string& container_id,
                                                    const std::string& service_key, const std::string& client_name,
                                                    const std::string& root_path, uint64_t timeout,
                                                    std::vector<uint8_t> lut_key) {
        return std::shared_ptr<KindUpdatesManager>(new KindUpdatesManager(
            base_url, container_id, service_key, client_name, root_path, timeout, std::move(lut_key)));
    }

    promise::Promise<std::vector<ProfileInfo>> request_profile_list() override { return Kind::list(*client()); }
    platform::film::ProfileStorage& storage() const override { return Kind::storage(user()); }
    std::string profiles_folder() const override { return Kind::folder(user()); }
    std::string profile_file_path(const std::string& id, bool relative) const override {
        return Kind::file(user(), id, relative);
    }

private:
    using UpdatesManager::UpdatesManager;
};

}  // namespace vorlance::common::profile

namespace vorlance::platform::film {

struct kind_hooks_t {
    static promise::Promise<std::vector<common::profile::ProfileInfo>> list(network::Client& client) {
        return client.get_film_profile_list();
    }
    static ProfileStorage& storage(User& user) { return *user.film_storage(); }
    static std::string folder(const User& user) { return user.film_profiles_dir(false); }
    static std::string file(const User& user, const std::string& id, bool relative) {
        return user.film_profile_path(id, relative);
    }
};

using UpdatesManager = common::profile::KindUpdatesManager<kind_hooks_t>;

}  // namespace vorlance::platform::film

namespace vorlance::platform::print {

struct kind_hooks_t {
    static promise::Promise<std::vector<common::profile::ProfileInfo>> list(network::Client& client) {
        return client.get_print_profile_list();
    }
    static film::ProfileStorage& storage(User& user) { return *user.print_storage(); }
    static std::string folder(const User& user) { return user.print_profiles_dir(false); }
    static std::string file(const User& user, const std::string& id, bool relative) {
        return user.print_profile_path(id, relative);
    }
};

using UpdatesManager = common::profile::KindUpdatesManager<kind_hooks_t>;

}  // namespace vorlance::platform::print

namespace vorlance::platform::camera {

class UpdatesManager final : public network::ProfilesManager {
public:
    using ProfileInfo = vorlance::camera::ProfileInfo;
    using Record = ProfileInfo;

    static std::shared_ptr<UpdatesManager> Make(const std::string& base_url, const std::string& container_id,
                                                const std::string& service_key, const std::string& client_name,
                                                const std::string& root_path, uint64_t timeout,
                                                std::vector<uint8_t> lut_key);

    // The reference tables go into the camera database first; a failure to
    // fetch or to write them rejects the check with its Error.
    promise::Promise<std::vector<ProfileInfo>> check_updates();
    std::shared_ptr<network::ProfileSession> update() override;
    uint64_t listed_profile_count() override;
    std::string profile_file_path(const std::string& id, bool relative) const override;
    std::vector<ProfileInfo> pending() const;
    // A camera profile file whose LUT deciphers.
    Error check_download(const std::string& path) const override;

private:
    using ProfilesManager::ProfilesManager;
    std::vector<ProfileInfo> compare(const std::vector<ProfileInfo>& listed);

    std::vector<ProfileInfo> pending_;
};

}  // namespace vorlance::platform::camera

// ---- the update template -------------------------------------------------

namespace vorlance::network {

template <class Record>
std::shared_ptr<ProfileSession> ProfilesManager::update_pending(std::vector<Record>& pending, std::string folder,
                                                                std::function<void(const Record&)> store) {
    auto session = std::make_shared<UpdateSession>();
    auto items = std::make_shared<Fetcher::Items>();
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (const Record& entry : pending) items->push_back(static_cast<const ProfileInfoProtocol&>(entry));
    }
    register_session(session);
    // The providers hold the manager weakly: a session that never starts must
    // not keep it alive from inside its downloader.
    std::weak_ptr<ProfilesManager> weak = weak_from_this();
    std::shared_ptr<DeferredFetcher> download;
    try {
        download = fetcher_->fetch(
            items, [folder] { return folder; },
            [weak](const std::string& id) {
                const auto manager = weak.lock();
                if (!manager) throw std::runtime_error("the profile manager is gone");
                return manager->profile_file_path(id, true);
            },
            [weak](const ProfileInfoProtocol&, const std::string& path) {
                const auto manager = weak.lock();
                if (!manager) return Error(400, "the profile manager is gone");
                return manager->check_download(path);
            });
    } catch (...) {
        end_session(*session);
        throw;
    }

    const std::shared_ptr<ProfilesManager> self = shared_from_this();
    std::vector<Record>* list = &pending;  // lives as long as `self`
    download->progress = [session](uint64_t total, uint64_t written, uint64_t count, uint64_t done) {
        if (session->progress) session->progress(total, written, count, done);
    };
    download->item_started = [session](const ProfileInfoProtocol& item) { session->notify_started(item); };
    download->item_fetched = [self, session, list, store](const ProfileInfoProtocol& item) {
        std::lock_guard<std::mutex> lock(self->lock_);
        const auto entry =
            std::find_if(list->begin(), list->end(), [&](const Record& record) { return record.id == item.id; });
        if (entry == list->end()) return;  // a later check dropped it
        static_cast<ProfileInfoProtocol&>(*entry) = item;
        // The query of the address is the signature that authorised this
        // download, the same on every call: a credential the row must not keep.
        Record stored = *entry;
        stored.url = url_without_query(stored.url);
        store(stored);
        session->notify_fetched(item);
    };
    download->error = [self, session](const Error& error) {
        std::lock_guard<std::mutex> lock(self->lock_);
        session->notify_error(error);
    };
    // Either end lets go of the session and of what its handlers hold (the
    // manager among them) before it tells of the end: whoever hears of it
    // finds the manager free of the session.
    download->cancelled = [self, session] {
        auto cancelled = std::exchange(session->cancelled, nullptr);
        self->end_session(*session);
        if (cancelled) cancelled();
    };
    download->finally = [self, session] {
        auto finally = std::exchange(session->finally, nullptr);
        self->end_session(*session);
        if (finally) finally();
    };
    session->download_ = download;
    session->abandon_ = [weak, raw = session.get(), download_weak = std::weak_ptr<DeferredFetcher>(download)] {
        if (const auto d = download_weak.lock()) d->clear_handlers();
        if (const auto manager = weak.lock()) manager->end_session(*raw);
    };
    return session;
}

}  // namespace vorlance::network
