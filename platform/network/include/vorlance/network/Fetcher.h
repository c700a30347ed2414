#pragma once
// Downloads of profile files into the user's container: one HTTPS GET per
// profile, on a worker thread per session.
//
//   auto session = fetcher->fetch(items, folder_of, path_of);
//   session->item_fetched = [](const ProfileInfoProtocol& item) { ... };
//   session->finally = [] { ... };
//   session->start();            // the worker runs only from here on
//
// Each transfer writes to a download file of its own beside its target (a
// ScratchEntry of the role "download", open to its owner alone), which is
// renamed over the target only when the download is fit to replace it: a
// complete transfer with status 200, exactly as many bytes as the list's
// file_size where the list gives one, and passing the session's download
// check (the update managers parse it as a profile of their kind). So two
// fetchers of one profile, in one process or two, never mix their bytes, and
// the installed file is only ever replaced by one whole, checked transfer. A
// failed, refused or cancelled download never touches the file already
// installed; only its download file is deleted. No item may grow beyond its
// file_size, or beyond max_profile_file_size when the list gives none: the
// transfer stops there. An item whose listed file_size is beyond
// max_profile_file_size is refused before anything is fetched.
//
// Cancelling sets one flag per fetcher, which the running session looks at
// before each item and before and after each transfer: an item whose transfer
// has begun completes (and is installed) first. fetch() clears the flag, so a
// cancel before it is forgotten.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/network/Client.h"
#include "vorlance/network/Deferred.h"
#include "vorlance/network/ProfileInfoProtocol.h"
#include "vorlance/user/User.h"

namespace vorlance::network {

// A download url as it goes out: ASCII letters and digits and ! & ' ( ) * - . /
// : = ? _ ~ stay, a space becomes "+", every other byte (the percent sign
// included) becomes "%" and two lower-case hexadecimal digits.
std::string escape_resource_url(const std::string& url);

// The url without its query (and so without the signature it carries), for
// messages: "https://host/a.mlut?cuid=...&signature=..." gives "https://host/a.mlut".
std::string url_without_query(const std::string& url);

// What a download may hold, whatever the list says of its size.
inline constexpr uint64_t max_profile_file_size = uint64_t(64) << 20;

// Removes from `folder` the download files that transfers whose process is
// gone left there (unlocked ScratchEntry files of the role "download"), and
// the "<digits>.mlut.part" and "<digits>.clut.part" files that older versions
// left beside profile files; nothing else. Each transfer does it in its
// target's folder; the update managers do it at each check, so that
// nothing stays when nothing is pending.
void remove_abandoned_downloads(const std::string& folder);

// "<caption> (<id>)", or the id when there is no caption: how a message names a profile.
std::string profile_label(const ProfileInfoProtocol& item);

// 604 "The download of the profile <label> was refused and the installed
// file kept: <reason>".
Error refused_download(const ProfileInfoProtocol& item, const std::string& reason);

// Looks at an item's complete download at `path` (its download file) and
// returns an Error saying why it is not the item's profile, or none.
using DownloadCheck = std::function<Error(const ProfileInfoProtocol& item, const std::string& path)>;

class Fetcher;

class DeferredFetcher : public Deferred<const ProfileInfoProtocol>,
                        public std::enable_shared_from_this<DeferredFetcher> {
public:
    DeferredFetcher(int32_t session_number, uint64_t total_bytes, uint64_t item_count)
        : session_number(session_number), total_bytes(total_bytes), item_count(item_count) {}

    // Starts the worker; the handlers must be in place. Returns false when the
    // session was started already or its fetcher is gone. Throws
    // std::system_error when no thread can be started (the session is then
    // dropped from its fetcher).
    bool start() override;

    const int32_t session_number;
    const uint64_t total_bytes;  // the sum of the items' file_size
    const uint64_t item_count;
    // Written by the worker; read them from the session's handlers only.
    uint64_t items_done = 0;
    uint64_t bytes_written = 0;  // over the whole session

private:
    friend class Fetcher;

    std::weak_ptr<Fetcher> fetcher_;
    std::shared_ptr<const std::vector<ProfileInfoProtocol>> items_;
    std::function<std::string()> folder_of_;
    std::function<std::string(const std::string&)> path_of_;
    DownloadCheck check_;
    std::atomic<bool> started_{false};
    std::FILE* current_file_ = nullptr;  // the download file of the item in transfer
};

class Fetcher : public std::enable_shared_from_this<Fetcher> {
public:
    using Items = std::vector<ProfileInfoProtocol>;
    // The folder the profiles go to (absolute); created when missing.
    using FolderProvider = std::function<std::string()>;
    // An item's path relative to the container folder, with its leading
    // separator ("/LUTs/film/<hash>.mlut"), from the item's id.
    using PathProvider = std::function<std::string(const std::string& id)>;

    // Downloads into `container_dir` (the user container's folder), each
    // transfer limited to `timeout` seconds, trusting the authorities of the
    // service_ca_file setting of this process. When the settings cannot be
    // read, every session fails at once with their Error.
    static std::shared_ptr<Fetcher> Make(std::string container_dir, uint64_t timeout = default_timeout_seconds);
    static std::shared_ptr<Fetcher> Make(std::string container_dir, uint64_t timeout,
                                         const Result<ClientSettings>& settings);
    // The same into the folder of a user container, which the fetcher shares.
    static std::shared_ptr<Fetcher> Make(std::shared_ptr<platform::User> user,
                                         uint64_t timeout = default_timeout_seconds);
    static std::shared_ptr<Fetcher> Make(std::shared_ptr<platform::User> user, uint64_t timeout,
                                         const Result<ClientSettings>& settings);

    // A new session for the items, registered and not yet started (see
    // DeferredFetcher::start). An absent list gives a session that reports
    // 400 "Null pointer" and ends. `check`, when set, decides whether a
    // complete download may replace the installed file; a refusal is an error
    // event (refused_download) and the session goes on. Throws
    // std::invalid_argument for an empty provider.
    std::shared_ptr<DeferredFetcher> fetch(std::shared_ptr<const Items> items, FolderProvider folder_of,
                                           PathProvider path_of, DownloadCheck check = nullptr);

    // Sets the cancel flag; returns its previous value.
    bool cancel() { return cancel_flag_.exchange(true); }

    // Sessions made and not yet ended.
    std::size_t session_count() const;

    // A session of a fetcher without a container folder fails at once (605).
    const std::string& container_dir() const { return container_dir_; }
    // The container whose folder the fetcher downloads into; none when it was
    // made for a bare folder.
    const std::shared_ptr<platform::User>& user() const { return user_; }

    Fetcher(std::string container_dir, uint64_t timeout, std::string ca_file, Error settings_error);

private:
    friend class DeferredFetcher;
    class Worker;

    void release(const DeferredFetcher* session);

    std::shared_ptr<platform::User> user_;
    const std::string container_dir_;
    const uint64_t timeout_;
    const std::string ca_file_;
    const Error settings_error_;
    mutable std::mutex lock_;
    std::map<const DeferredFetcher*, std::shared_ptr<DeferredFetcher>> sessions_;
    std::atomic<int32_t> session_counter_{0};
    std::atomic<bool> cancel_flag_{false};
};

}  // namespace vorlance::network
