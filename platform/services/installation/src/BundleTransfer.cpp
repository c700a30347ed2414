// The bundle's transfer: one HTTPS GET with a bearer token into a download
// file of the user's private temporary folder.

#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "Curl.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Settings.h"
#include "vorlance/platform/services/BundleFiles.h"

namespace vorlance::common::profile {
namespace {

// What the write callback writes to, and why it stopped when it did.
struct bundle_sink_t {
    // Borrowed by the callback; download_bundle_file opens and closes it.
    std::FILE* file = nullptr;
    // Stays 0 as long as every chunk was written whole.
    int write_errno = 0;
};

// Writes the chunk to the bundle file. A short count tells the transfer
// library to stop: a full disk must not end as a cut bundle taken for whole.
size_t write_bundle_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<bundle_sink_t*>(user);
    const size_t chunk = size * count;
    // Cleared first so that an old value is not taken for the cause; a short write that sets no
    // errno counts as EIO.
    errno = 0;
    const size_t written = std::fwrite(data, 1, chunk, sink->file);
    if (written != chunk) sink->write_errno = errno ? errno : EIO;
    return written;
}

// The transfer library calls this repeatedly, with the download's total and current bytes first
// and the upload's after them. The total is 0 while the size is unknown, and then nothing is
// reported. Returning anything but 0 here could abort the transfer.
int report_download_progress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    const auto* progress = static_cast<const bundle_progress_t*>(user);
    if (expected <= 0 || !*progress) return 0;
    // An exception must not unwind through the C frames of the transfer library. 25 of 200 bytes
    // are reported as 12.5.
    try {
        (*progress)(static_cast<float>(static_cast<double>(received) / static_cast<double>(expected) * 100.0));
    } catch (...) {
        // Progress is only shown; it never stops the transfer.
    }
    return 0;
}

// Flushes and closes; the errno of the first failure, or 0.
int close_bundle_file(std::FILE* file) {
    int failure = 0;
    if (std::fflush(file) != 0) failure = errno;
    if (::fsync(::fileno(file)) != 0 && !failure) failure = errno;
    if (std::fclose(file) != 0 && !failure) failure = errno;
    return failure;
}

// The download file of a transfer, beside the bundle (see ScratchEntry).
constexpr const char* download_role = "download";

Error write_failure(const std::string& path, int error_number) {
    return Error(400, "Failed to write the bundle file " + path + ": " + std::strerror(error_number));
}

}  // namespace

// Nothing is normalised: a first part that already ends in a separator gets a second one.
std::string join_path(const std::string& first, const std::string& second) {
    return first + path_separator + second;
}

// Without process settings, or without this key in them, the default options stand.
bundle_transfer_options_t bundle_transfer_options_t::from_process() {
    bundle_transfer_options_t options;
    if (const auto& settings = process_settings()) {
        if (auto ca_file = settings->get_string(setting_key::service_ca_file)) options.ca_file = std::move(*ca_file);
    }
    return options;
}

// The bytes go to a scratch file in the same folder and take the bundle's name only after
// transfer, flush and status have all succeeded. A failed download therefore leaves an earlier
// bundle file as it was.
Result<std::string> download_bundle_file(const std::string& address, const std::string& token,
                                         const bundle_progress_t& progress, const bundle_transfer_options_t& options) {
    const auto folder = private_temp_folder();
    if (!folder) return fail(400, "Failed to open file for writing: " + folder.error().message());
    const std::string bundle_path = join_path(*folder, bundle_file_name);
    remove_abandoned_scratch(*folder, download_role, ScratchEntry::Kind::file);
    int fd = -1;
    auto part = ScratchEntry::make_file(*folder, download_role, fd);
    if (!part) return fail(400, "Failed to open file for writing: " + bundle_path);
    bundle_sink_t sink;
    // On success the stream owns the descriptor, so from here on only fclose may close it; only
    // the failure branch closes it directly.
    sink.file = ::fdopen(fd, "wb");
    if (!sink.file) {
        ::close(fd);
        return fail(400, "Failed to open file for writing: " + bundle_path);
    }

    // Declared before the handle and so destroyed after it, because the handle's options are given
    // this buffer.
    network::detail::CurlErrorText error_text;
    network::detail::CurlHandle handle = network::detail::make_curl_handle();
    if (!handle) {
        std::fclose(sink.file);
        return fail(400, "Failed to initialize CURL");
    }
    CURL* curl = handle.get();
    // https only, no redirects: the token reaches the address given and nothing else.
    Error refused = network::detail::set_common_options(curl, options.ca_file, options.timeout_seconds, error_text);
    if (!refused) {
        network::detail::CurlOptions set(curl);
        // The low-speed pair ends a transfer that stays below the given bytes per second for the
        // given seconds. Progress calls come only with NOPROGRESS set to 0, and the bearer token
        // is used only when bearer authentication is chosen. The sink and the progress function
        // are passed by address and must outlive the transfer.
        set.set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds)
            .set(CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes)
            .set(CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds)
            .set(CURLOPT_URL, address.c_str())
            .set(CURLOPT_HTTPGET, 1L)
            .set(CURLOPT_WRITEFUNCTION, &write_bundle_data)
            .set(CURLOPT_WRITEDATA, &sink)
            .set(CURLOPT_XFERINFOFUNCTION, &report_download_progress)
            .set(CURLOPT_XFERINFODATA, &progress)
            .set(CURLOPT_NOPROGRESS, 0L)
            .set(CURLOPT_XOAUTH2_BEARER, token.c_str())
            .set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        refused = set.failure();
    }
    if (refused) {
        // The handle goes first, while the sink it points to is still open.
        handle.reset();
        std::fclose(sink.file);
        return fail(refused);
    }

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Asked before the handle is released; the status stays 0 when no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    handle.reset();
    const int close_errno = close_bundle_file(sink.file);

    // The order decides which cause is told. A full disk makes the library report only a general
    // write error, so the recorded errno comes first. The status comes last, since it matters only
    // for a complete transfer; 403 keeps its own code for the caller to tell apart.
    if (sink.write_errno) return fail(write_failure(part->path(), sink.write_errno));
    if (result != CURLE_OK) {
        return fail(400, network::detail::transfer_failure(result, address, options.ca_file, error_text));
    }
    if (close_errno) return fail(write_failure(part->path(), close_errno));
    if (status == 403) return fail(403, "403 forbidden");
    if (status != 200) return fail(400, "The bundle server answered with status " + std::to_string(status));
    // Within one folder the rename replaces an older bundle in one step, so a reader finds either
    // the old file or the complete new one.
    if (std::rename(part->path().c_str(), bundle_path.c_str()) != 0) return fail(write_failure(bundle_path, errno));
    part->keep();
    return bundle_path;
}

// Returns at once. The download, the progress calls and the settling of the promise all happen on
// a detached thread, so everything the job needs is handed over by value.
void start_bundle_download(promise::Defer<std::string> defer, std::string address, std::string token,
                           bundle_progress_t progress, bundle_transfer_options_t options) {
    struct job_t {
        promise::Defer<std::string> defer;
        std::string address;
        std::string token;
        bundle_progress_t progress;
        bundle_transfer_options_t options;
        // The declared destructor leaves job_t without an implicit move, so the temporary below is
        // copied to the heap and each of the two wipes its own token. OPENSSL_cleanse is not
        // optimised away as a plain memset could be.
        ~job_t() { OPENSSL_cleanse(token.data(), token.size()); }
    };
    auto job = std::make_unique<job_t>(
        job_t{std::move(defer), std::move(address), std::move(token), std::move(progress), std::move(options)});
    // The thread's function owns the job, which is destroyed, and its token wiped, once the
    // promise has been settled.
    std::thread([job = std::move(job)] {
        auto path = download_bundle_file(job->address, job->token, job->progress, job->options);
        if (path) {
            job->defer.resolve(std::move(*path));
        } else {
            job->defer.reject(path.error());
        }
    }).detach();
}

}  // namespace vorlance::common::profile
