#pragma once
// The building blocks of a profile bundle installation: where the bundle goes,
// its transfer, the archive reader that unpacks it, the folder copy that puts
// the unpacked tree into the user's container, and the listing of a profile
// folder.
//
// The bundle and every extraction live in a folder of the running user's own
// below the temporary folder (private_temp_folder), never under a fixed name
// of the shared temporary folder: another local user could otherwise plant a
// link there or read the bundle, and two updates would write one file.
//
// An archive is hostile input. unzip_to writes nothing outside its
// destination: entry names are split at '/' and at '\' alike (the system's
// Windows side turns either into a separator), and an empty name, an absolute
// one, a drive or UNC prefix, a ':' anywhere, a "." or ".." component and a
// link entry are skipped. The count of entries and the bytes they inflate to
// are bounded (by a limit, by the archive's own size and by the free space),
// and an entry that inflates beyond the size it declares ends the extraction
// with an error.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Files.h"
#include "vorlance/promise/Promise.h"

namespace vorlance::common::profile {

// The bundle's name, on the server (after the base address) and on disk.
inline constexpr const char* bundle_file_name = "raw_profiles.vorlsbundle";

// The download's share of the bundle received so far, in percent.
using bundle_progress_t = std::function<void(float percent)>;

// The temporary folders of the foundation (TMPDIR, else "/tmp", and the
// user's own folder below it), which the bundle's files pass through.
using vorlance::private_temp_folder;
using vorlance::temp_folder;

// The first text, the path separator and the second, always: a first text that
// already ends in a separator gives two.
std::string join_path(const std::string& first, const std::string& second);

// What a transfer may take.
struct bundle_transfer_options_t {
    // The authorities to trust in place of the system's; empty: the system's.
    std::string ca_file;
    long connect_timeout_seconds = 30;
    // A transfer slower than low_speed_bytes per second for low_speed_seconds
    // is given up, so a stalled server cannot hold the update for long.
    long low_speed_bytes = 1;
    long low_speed_seconds = 60;
    // And the whole transfer may take this long at most, so that a server
    // trickling just above the speed limit cannot hold it forever either; a
    // large bundle on a slow line gets half an hour.
    long timeout_seconds = 30 * 60;

    // The defaults, trusting the authorities of this process's service_ca_file
    // setting.
    static bundle_transfer_options_t from_process();
};

// Fetches the bundle from `address` with HTTP GET and the bearer token, on
// this thread, into "<private_temp_folder>/raw_profiles.vorlsbundle": the body
// goes to a download file beside it (a ScratchEntry of the role "download",
// Files.h: the next download removes those that killed downloads left) and
// replaces the bundle only when it is complete with status 200. Certificates and host names are verified; only https is spoken
// and no redirect is followed, so the token goes nowhere else; no message
// carries it. Errors (the download file is removed after each):
//   400 "Failed to open file for writing: <path or why the folder is refused>"
//   400 "Failed to initialize CURL"
//   400 "the transfer option <name> was refused: <the library's text>"
//   400 "Network error with <host>: <the library's text>"  a failed, cut, stalled or overlong transfer
//   400 "Failed to write the bundle file <path>: <reason>"   a short write (a full disk)
//   403 "403 forbidden"
//   400 "The bundle server answered with status <n>" every other status but 200
// `progress` may be empty; it is not called when the size is not announced.
Result<std::string> download_bundle_file(const std::string& address, const std::string& token,
                                         const bundle_progress_t& progress, const bundle_transfer_options_t& options);

// Runs download_bundle_file on a new detached thread, which settles `defer`
// with the bundle's path or the Error. Throws std::system_error when no thread
// can be started.
void start_bundle_download(promise::Defer<std::string> defer, std::string address, std::string token,
                           bundle_progress_t progress, bundle_transfer_options_t options);

struct unzip_limits_t {
    uint64_t max_entries = 100000;
    uint64_t max_total_bytes = uint64_t(8) << 30;  // the sum of the sizes the entries declare
    // The sum may be at most this many times the archive's own size.
    uint64_t max_ratio = 200;
    // The bytes free for the extraction in the destination's file system;
    // empty: what the file system says.
    std::function<uint64_t(const std::string& destination)> free_bytes;
};

// Whether an archive of `archive_size` bytes whose entries declare
// `declared_total` bytes may be unpacked where `free_bytes` are free: 400
// with the reason when the total is beyond max_total_bytes, beyond max_ratio
// times the archive's size, or beyond the free bytes.
Error check_extraction_size(uint64_t declared_total, uint64_t archive_size, uint64_t free_bytes,
                            const unzip_limits_t& limits);

// Unpacks the archive into `destination` (created with its parents when
// missing). `progress`, when set, is called with i * 100 / n before entry i of
// n, so four entries give 0, 25, 50 and 75. A name ending in a separator makes
// its folder; a file entry is written only when its folder exists, else it is
// skipped and logged; an entry whose details cannot be read or that cannot be
// opened is skipped. Errors (400): "Error opening archive: <path>"; a folder
// that cannot be made; too many entries, or declared sizes that
// check_extraction_size refuses (nothing is written then); an entry that
// cannot be read whole, inflates beyond its declared size, or cannot be
// written.
Error unzip_to(const std::string& archive, const std::string& destination, const bundle_progress_t& progress,
               const unzip_limits_t& limits = {});

// Copies the tree below `source` into `destination` at the same relative
// paths, making folders and replacing files. Each file arrives through a new
// file beside its target that is renamed over it, so a reader never meets a
// half-written profile. Links and other special entries are skipped. False on
// the first failure (what was copied before stays); a missing source is one.
bool copy_directory(const std::string& source, const std::string& destination);

// The names of the regular files directly in `folder` whose names end in
// "mlut" or "clut" (this case; no dot needed), in the order the system lists
// them. A folder that does not exist holds none; one that cannot be read throws
// std::filesystem::filesystem_error.
std::vector<std::string> list_profile_files(const std::string& folder);

}  // namespace vorlance::common::profile
