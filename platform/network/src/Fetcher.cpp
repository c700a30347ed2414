#include "vorlance/network/Fetcher.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Curl.h"
#include "vorlance/foundation/Files.h"

namespace vorlance::network {

std::string escape_resource_url(const std::string& url) {
    static const char digits[] = "0123456789abcdef";
    static const std::string kept = "!&'()*-./:=?_~";
    std::string escaped;
    escaped.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kept.find(c) != std::string::npos) {
            escaped.push_back(c);
        } else if (c == ' ') {
            escaped.push_back('+');
        } else {
            escaped.push_back('%');
            escaped.push_back(digits[byte >> 4]);
            escaped.push_back(digits[byte & 15]);
        }
    }
    return escaped;
}

std::string url_without_query(const std::string& url) {
    return url.substr(0, url.find('?'));
}

std::string profile_label(const ProfileInfoProtocol& item) {
    return item.caption.empty() ? item.id : item.caption + " (" + item.id + ")";
}

Error refused_download(const ProfileInfoProtocol& item, const std::string& reason) {
    return Error(604, "The download of the profile " + profile_label(item) +
                          " was refused and the installed file kept: " + reason);
}

namespace {

// The download file of a transfer, beside its target (see ScratchEntry).
constexpr const char* download_role = "download";

// Whether the name is "<decimal digits>.mlut.part" or "<decimal digits>.clut.part":
// the part file an older version wrote beside a profile file, unlocked.
bool is_older_part_name(const std::string& name) {
    static const std::string suffixes[] = {".mlut.part", ".clut.part"};
    for (const std::string& suffix : suffixes) {
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::size_t digits = name.size() - suffix.size();
        return digits <= 20 && std::all_of(name.begin(), name.begin() + std::ptrdiff_t(digits),
                                           [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

}  // namespace

void remove_abandoned_downloads(const std::string& folder) {
    remove_abandoned_scratch(folder, download_role, ScratchEntry::Kind::file);
    remove_unlocked_entries(folder, is_older_part_name, ScratchEntry::Kind::file);
}

namespace {

// The folder exists and can be read and written, or is created.
Error ensure_folder(const std::string& folder) {
    if (!check_file_access(folder, 6)) return Error();
    return make_directories(folder);
}

std::string parent_folder(const std::string& path) {
    const auto cut = path.find_last_of(path_separator);
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// Flushes the file to the disk and closes it; false when any of it fails.
bool close_part_file(std::FILE* file) {
    bool ok = std::fflush(file) == 0;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace

// The body of one session's thread. Every way out ends the session exactly
// once: through finally (normal end) or cancelled (the flag was seen).
class Fetcher::Worker {
public:
    Worker(std::shared_ptr<Fetcher> fetcher, std::shared_ptr<DeferredFetcher> session)
        : fetcher_(std::move(fetcher)), session_(std::move(session)) {}

    void run() {
        try {
            download();
        } catch (const std::exception& e) {
            fail_session(e.what());
        } catch (...) {
            fail_session("unknown failure");
        }
    }

private:
    void download() {
        DeferredFetcher& session = *session_;
        if (fetcher_->settings_error_) {
            session.notify_error(fetcher_->settings_error_);
            return finish();
        }
        if (fetcher_->container_dir_.empty()) {
            // Relative paths would land below the file-system root.
            session.notify_error(Error(605, "the user container has no folder to download into"));
            return finish();
        }
        if (!session.items_) {
            session.notify_error(Error(400, "Null pointer"));
            return finish();
        }
        if (cancel_requested()) return end_cancelled();

        handle_ = detail::make_curl_handle();
        if (!handle_) {
            session.notify_error(Error(400, "the transfer library could not make a handle"));
            return finish();
        }
        for (const ProfileInfoProtocol& listed : *session.items_) {
            ProfileInfoProtocol item = listed;
            if (cancel_requested()) return end_cancelled();
            if (!download_item(item)) return end_cancelled();
        }
        handle_.reset();
        if (cancel_requested()) return end_cancelled();
        finish();
    }

    // One item; false when the session must stop for a cancel.
    bool download_item(ProfileInfoProtocol& item) {
        DeferredFetcher& session = *session_;
        const std::string folder = session.folder_of_();
        const std::string relative = session.path_of_(item.id);
        const std::string url = escape_resource_url(item.url);

        if (Error error = ensure_folder(folder)) {
            session.notify_error(error);
            return true;
        }
        // No profile file is larger than max_profile_file_size, whatever the
        // list says: a larger one is refused before a byte comes.
        if (item.file_size > max_profile_file_size) {
            session.notify_error(refused_download(
                item, format_string("the list announces %llu bytes, more than the %llu bytes a profile file may have",
                                    static_cast<unsigned long long>(item.file_size),
                                    static_cast<unsigned long long>(max_profile_file_size))));
            return true;
        }
        // A profile is never larger than the list says; a list that says
        // nothing still bounds what a server may pour into the folder.
        item_limit_ = item.file_size > 0 ? item.file_size : max_profile_file_size;
        item_bytes_ = 0;
        beyond_limit_ = false;
        CURL* handle = handle_.get();
        Error refused =
            detail::set_common_options(handle, fetcher_->ca_file_, static_cast<long>(fetcher_->timeout_), error_text_);
        if (!refused) {
            detail::CurlOptions options(handle);
            options.set(CURLOPT_URL, url.c_str())
                .set(CURLOPT_HTTPGET, 1L)
                .set(CURLOPT_NOPROGRESS, 1L)
                .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(item_limit_))
                .set(CURLOPT_WRITEFUNCTION, &Worker::write_block)
                .set(CURLOPT_WRITEDATA, this);
            refused = options.failure();
        }
        if (refused) {
            session.notify_error(refused);
            return true;
        }

        const std::string target = fetcher_->container_dir_ + relative;
        if (Error error = ensure_folder(parent_folder(target))) {
            session.notify_error(error);
            return true;
        }
        // Each transfer has a download file of its own, open to the owner
        // alone: two fetchers of one profile never write into one file.
        const std::string target_folder = parent_folder(target);
        remove_abandoned_downloads(target_folder);
        int fd = -1;
        auto made = ScratchEntry::make_file(target_folder, download_role, fd);
        std::FILE* file = made ? ::fdopen(fd, "wb") : nullptr;
        if (!file) {
            if (fd >= 0) ::close(fd);
            session.notify_error(Error(602, format_string("File %s could not be opened... ", target.c_str())));
            return true;
        }
        session.current_file_ = file;
        part_ = std::move(*made);
        const std::string part = part_->path();
        session.notify_started(item);
        if (cancel_requested()) {
            drop_part_file();
            return false;
        }

        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        bool complete = result == CURLE_OK;
        if (beyond_limit_ || result == CURLE_FILESIZE_EXCEEDED) {
            // A page of another status says so below; only a body that was
            // to be the profile is refused for its size.
            if (status == 200) session.notify_error(refused_download(item, too_large_reason()));
        } else if (!complete) {
            session.notify_error(Error(400, detail::transfer_failure(result, url, fetcher_->ca_file_, error_text_)));
        }
        session.current_file_ = nullptr;
        if (!close_part_file(file) && complete) {
            complete = false;
            session.notify_error(Error(602, format_string("File %s could not be written... ", target.c_str())));
        }
        if (!complete || status != 200) {
            if (status != 200) {
                // The url's query is its signature: a credential, kept out of messages.
                session.notify_error(
                    Error(403, format_string("Resource %s could not be retrieved...", url_without_query(url).c_str())));
            }
            drop_part_file();
            return true;
        }
        // A whole transfer with status 200 is not yet a profile: a captive
        // portal's page, a body cut at a Content-Length that announced too
        // little, or any other file must not take the installed one's place.
        Error unfit;
        if (item.file_size > 0 && item_bytes_ != item.file_size) {
            unfit = refused_download(item, format_string("%llu bytes came where the list announced %llu",
                                                         static_cast<unsigned long long>(item_bytes_),
                                                         static_cast<unsigned long long>(item.file_size)));
        } else if (session.check_) {
            if (Error reason = session.check_(item, part)) unfit = refused_download(item, reason.message());
        }
        if (unfit) {
            session.notify_error(unfit);
            drop_part_file();
            return true;
        }
        if (std::rename(part.c_str(), target.c_str()) != 0) {
            session.notify_error(Error(602, format_string("File %s could not be written... ", target.c_str())));
            drop_part_file();
            return true;
        }
        part_->keep();
        part_.reset();
        if (cancel_requested()) return false;

        item.local_path = relative;
        ++session.items_done;
        session.notify_fetched(item);
        return true;
    }

    std::string too_large_reason() const {
        return format_string("it is larger than the %llu bytes %s", static_cast<unsigned long long>(item_limit_),
                             item_limit_ == max_profile_file_size ? "a profile file may have" : "the list announced");
    }

    static size_t write_block(char* data, size_t size, size_t count, void* user) {
        auto* worker = static_cast<Worker*>(user);
        DeferredFetcher& session = *worker->session_;
        const size_t bytes = size * count;
        if (bytes > worker->item_limit_ - worker->item_bytes_) {
            worker->beyond_limit_ = true;
            return 0;  // ends the transfer
        }
        const size_t written = std::fwrite(data, 1, bytes, session.current_file_);
        worker->item_bytes_ += written;
        session.bytes_written += written;
        try {
            if (session.progress) {
                session.progress(session.total_bytes, session.bytes_written, session.item_count, session.items_done);
            }
        } catch (...) {
            return 0;  // a failing handler fails the transfer; nothing may escape into the library
        }
        return written;
    }

    bool cancel_requested() const { return fetcher_->cancel_flag_.load(); }

    void end_cancelled() {
        if (ended_) return;
        ended_ = true;
        handle_.reset();
        fetcher_->cancel_flag_.store(false);
        last_event(std::move(session_->cancelled));
    }

    void finish() {
        if (ended_) return;
        ended_ = true;
        last_event(std::move(session_->finally));
    }

    // The session lets go of its handlers (and what they hold) and of its
    // place in the fetcher, and then tells of its end: whoever hears of it
    // finds the fetcher free of it.
    void last_event(std::function<void()> event) {
        session_->clear_handlers();
        fetcher_->release(session_.get());
        try {
            if (event) event();
        } catch (...) {
        }
    }

    // Closes and deletes the download file of an item whose transfer will not happen.
    void drop_part_file() {
        if (session_->current_file_) std::fclose(session_->current_file_);
        session_->current_file_ = nullptr;
        part_.reset();
    }

    // A handler or provider threw: the session reports it and ends.
    void fail_session(const char* what) {
        drop_part_file();
        if (ended_) return;
        try {
            session_->notify_error(Error(400, format_error("the download stopped: %s", what)));
        } catch (...) {
        }
        finish();
    }

    std::shared_ptr<Fetcher> fetcher_;
    std::shared_ptr<DeferredFetcher> session_;
    // Declared before the handle, whose transfers write into it.
    detail::CurlErrorText error_text_;
    detail::CurlHandle handle_;
    std::optional<ScratchEntry> part_;  // the download file of the item in transfer
    uint64_t item_limit_ = 0;           // the bytes the item in transfer may have
    uint64_t item_bytes_ = 0;           // and those it has so far
    bool beyond_limit_ = false;
    bool ended_ = false;
};

bool DeferredFetcher::start() {
    std::shared_ptr<Fetcher> fetcher = fetcher_.lock();
    if (!fetcher || started_.exchange(true)) return false;
    auto worker = std::make_shared<Fetcher::Worker>(fetcher, shared_from_this());
    try {
        std::thread([worker] { worker->run(); }).detach();
    } catch (...) {
        fetcher->release(this);
        throw;
    }
    return true;
}

Fetcher::Fetcher(std::string container_dir, uint64_t timeout, std::string ca_file, Error settings_error)
    : container_dir_(std::move(container_dir)),
      timeout_(timeout),
      ca_file_(std::move(ca_file)),
      settings_error_(std::move(settings_error)) {
    detail::ensure_curl_initialized();
}

std::shared_ptr<Fetcher> Fetcher::Make(std::string container_dir, uint64_t timeout) {
    return Make(std::move(container_dir), timeout, ClientSettings::from_process());
}

std::shared_ptr<Fetcher> Fetcher::Make(std::string container_dir, uint64_t timeout,
                                       const Result<ClientSettings>& settings) {
    if (!settings) return std::make_shared<Fetcher>(std::move(container_dir), timeout, std::string(), settings.error());
    return std::make_shared<Fetcher>(std::move(container_dir), timeout, settings->ca_file, Error());
}

std::shared_ptr<Fetcher> Fetcher::Make(std::shared_ptr<platform::User> user, uint64_t timeout) {
    return Make(std::move(user), timeout, ClientSettings::from_process());
}

std::shared_ptr<Fetcher> Fetcher::Make(std::shared_ptr<platform::User> user, uint64_t timeout,
                                       const Result<ClientSettings>& settings) {
    if (!user) throw std::invalid_argument("Fetcher needs a user container");
    auto fetcher = Make(user->container_dir(), timeout, settings);
    fetcher->user_ = std::move(user);
    return fetcher;
}

std::shared_ptr<DeferredFetcher> Fetcher::fetch(std::shared_ptr<const Items> items, FolderProvider folder_of,
                                                PathProvider path_of, DownloadCheck check) {
    if (!folder_of || !path_of) throw std::invalid_argument("Fetcher::fetch needs a folder and a path provider");
    cancel_flag_.store(false);
    uint64_t total_bytes = 0;
    uint64_t count = 0;
    if (items) {
        for (const auto& item : *items) total_bytes += item.file_size;
        count = items->size();
    }
    const int32_t number = session_counter_.fetch_add(1);
    auto session = std::make_shared<DeferredFetcher>(number, total_bytes, count);
    session->fetcher_ = weak_from_this();
    session->items_ = std::move(items);
    session->folder_of_ = std::move(folder_of);
    session->path_of_ = std::move(path_of);
    session->check_ = std::move(check);
    std::lock_guard<std::mutex> lock(lock_);
    sessions_[session.get()] = session;
    return session;
}

std::size_t Fetcher::session_count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sessions_.size();
}

void Fetcher::release(const DeferredFetcher* session) {
    std::shared_ptr<DeferredFetcher> last;  // dropped after the lock is let go
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) return;
    last = std::move(it->second);
    sessions_.erase(it);
}

}  // namespace vorlance::network
