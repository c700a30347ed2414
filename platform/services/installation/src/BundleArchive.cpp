// Unpacking the bundle archive, copying the unpacked tree and listing profile
// folders.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/platform/services/BundleFiles.h"

namespace vorlance::common::profile {
namespace {

namespace fs = std::filesystem;

// Size of the stack buffer in write_entry: an entry of whatever size passes through memory 4096
// bytes at a time.
constexpr std::size_t chunk_size = 4096;

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
// The unique_ptr skips the call when zip_open gave null.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// In unzip_to the entry is declared inside the loop, so it is closed at the end of each turn and
// always before the archive it reads from.
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The parts of an entry name that stay inside the destination, or nothing for
// a name that would leave it (or that Windows would read as another place):
// empty, absolute ("/x", "\x", and so "//server/x"), with a drive ("C:/x") or
// any other ':', or with a "." or ".." part. Both separators split.
std::optional<std::vector<std::string>> safe_entry_parts(const std::string& name) {
    // Testing the first character here catches absolute names, because the loop below drops empty
    // parts and would turn "/x" into a harmless looking "x".
    if (name.empty() || is_separator(name.front()) || name.find(':') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    // The added '/' ends the last part, so it goes through the same checks as the others. For
    // example "a//b\c" gives a, b, c: the empty part between the two slashes is dropped.
    for (const char c : name + '/') {
        if (!is_separator(c)) {
            part.push_back(c);
            continue;
        }
        if (part == "." || part == "..") return std::nullopt;
        if (!part.empty()) parts.push_back(std::move(part));
        // The part may just have been moved from, which leaves its content unspecified, so it is
        // emptied explicitly before the next one is gathered.
        part.clear();
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    // Archives made on Unix keep the file mode in the upper 16 bits: attributes 0xA1FF0000 give
    // mode 0120777, a symbolic link. An entry whose attributes cannot be read counts as no link,
    // and is then written as a regular file, since no code here creates links.
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

void log_skipped(const char* name, const char* why) {
    log_message(" **** ProfilesBundle: archive entry %s skipped: %s", name, why);
}

// Writes one file entry, at most `declared` bytes of it; the target is
// removed again when anything goes wrong.
Error write_entry(zip_file_t* entry, const std::string& name, const std::string& target, zip_uint64_t declared) {
    // O_NOFOLLOW makes the open fail when the target itself is a symbolic link, so nothing is
    // written through it. O_TRUNC lets a later entry of the same name replace an earlier one. The
    // file is readable by its owner only.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_skipped(name.c_str(), std::strerror(errno));
        // A target that cannot be opened is logged and passed over: the empty Error lets unzip_to
        // go on with the next entry. Failures further down end the whole extraction instead.
        return Error();
    }
    Error failure;
    uint64_t total = 0;
    char buffer[chunk_size];
    for (;;) {
        const zip_int64_t read = zip_fread(entry, buffer, sizeof(buffer));
        if (read == 0) break;
        if (read < 0) {
            failure = Error(400, "The archive entry " + name + " could not be read: " + zip_file_strerror(entry));
            break;
        }
        total += static_cast<uint64_t>(read);
        // Checked before the chunk is written, so the file never grows past the declared size on
        // which the space check in unzip_to relied.
        if (total > declared) {
            failure = Error(400, "The archive entry " + name + " inflates beyond its declared size");
            break;
        }
        // One write may take only part of the chunk, so it is repeated from where it stopped. An
        // interrupted call is retried, and a write of 0 bytes is reported as a full disk because
        // errno says nothing then.
        for (zip_int64_t done = 0; done < read;) {
            const ssize_t written = ::write(fd, buffer + done, static_cast<size_t>(read - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                failure = Error(400, "The archive entry " + name +
                                         " could not be written: " + std::strerror(written < 0 ? errno : ENOSPC));
                break;
            }
            done += written;
        }
        if (failure) break;
    }
    // Some file systems report a write error only at close. An earlier failure is kept, as it is
    // closer to the cause.
    if (::close(fd) != 0 && !failure) {
        failure = Error(400, "The archive entry " + name + " could not be written: " + std::strerror(errno));
    }
    if (failure) ::unlink(target.c_str());
    return failure;
}

// The bytes the file system of the folder has free for this user; none
// known counts as plenty, so that an unusual file system does not stop every
// installation.
uint64_t free_bytes(const std::string& folder, const unzip_limits_t& limits) {
    // A function given in the limits replaces the question to the system.
    if (limits.free_bytes) return limits.free_bytes(folder);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;
    // The count is in units of f_frsize: 1000 available units of 4096 bytes give 4096000. Both
    // factors are widened first, so the product is formed in 64 bits.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace

// Takes numbers only and touches no file, so it can run before extraction starts. Each limit may
// be reached exactly; only going beyond it is refused. The ratio divides and must not be zero.
Error check_extraction_size(uint64_t declared_total, uint64_t archive_size, uint64_t free_bytes,
                            const unzip_limits_t& limits) {
    if (declared_total > limits.max_total_bytes) {
        return Error(400, format_string("The archive inflates to more than the %llu bytes allowed",
                                        static_cast<unsigned long long>(limits.max_total_bytes)));
    }
    // Profiles (enciphered images and their XMP text) hardly compress; an
    // archive that claims to inflate far beyond its size is a bomb.
    if (declared_total / limits.max_ratio > archive_size) {
        return Error(400, format_string("The archive of %llu bytes claims to inflate to %llu bytes, more than %llu "
                                        "times its size: it is no profile bundle",
                                        static_cast<unsigned long long>(archive_size),
                                        static_cast<unsigned long long>(declared_total),
                                        static_cast<unsigned long long>(limits.max_ratio)));
    }
    if (declared_total > free_bytes) {
        return Error(400, format_string("The archive inflates to %llu bytes, more than the %llu bytes free for its "
                                        "extraction",
                                        static_cast<unsigned long long>(declared_total),
                                        static_cast<unsigned long long>(free_bytes)));
    }
    return Error();
}

// Works in two passes: the first adds up the declared sizes and writes no entry, the second
// extracts in archive order. Unsuitable entries are skipped with a log line, while read and write
// errors end the run. Entries extracted before such an error stay in the destination, so the
// caller has to clear it.
Error unzip_to(const std::string& archive_path, const std::string& destination, const bundle_progress_t& progress,
               const unzip_limits_t& limits) {
    int open_error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &open_error));
    if (!archive) return Error(400, "Error opening archive: " + archive_path);
    if (Error made = make_directories(destination)) return made;

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return Error(400, "Error opening archive: " + archive_path);
    const auto n = static_cast<zip_uint64_t>(count);
    if (n > limits.max_entries) {
        return Error(400, format_string("The archive holds %llu entries, more than the %llu allowed",
                                        static_cast<unsigned long long>(n),
                                        static_cast<unsigned long long>(limits.max_entries)));
    }
    // The declared sizes bound what the entries may inflate to (write_entry
    // holds each entry to its own), so their sum bounds the whole extraction;
    // it is judged before anything is written. Each size is compared with
    // what is left of the limit, so no sum can wrap around.
    uint64_t declared_total = 0;
    // Entries without a known size are left out of the sum; the second pass skips them too, so
    // they cannot escape the limit.
    for (zip_uint64_t i = 0; i < n; ++i) {
        zip_stat_t details;
        zip_stat_init(&details);
        if (zip_stat_index(archive.get(), i, 0, &details) == 0 && (details.valid & ZIP_STAT_SIZE)) {
            // The sum never exceeds the limit, so the subtraction cannot go below zero. With a
            // limit of 100 and 70 already counted, an entry of 40 is refused because only 30 are
            // left.
            if (details.size > limits.max_total_bytes - declared_total) {
                return Error(400, format_string("The archive inflates to more than the %llu bytes allowed",
                                                static_cast<unsigned long long>(limits.max_total_bytes)));
            }
            declared_total += details.size;
        }
    }
    struct stat archive_info {};
    if (::stat(archive_path.c_str(), &archive_info) != 0) return Error(400, "Error opening archive: " + archive_path);
    if (Error refused = check_extraction_size(declared_total, static_cast<uint64_t>(archive_info.st_size),
                                              free_bytes(destination, limits), limits)) {
        return refused;
    }

    // Four entries give a step of 25 and reports of 0, 25, 50 and 75. Progress is told before each
    // entry, skipped ones included, so 100 is not reported from here.
    const float step = n ? 100.0f / static_cast<float>(n) : 0.0f;
    for (zip_uint64_t i = 0; i < n; ++i) {
        if (progress) progress(static_cast<float>(i) * step);
        zip_stat_t details;
        zip_stat_init(&details);
        if (zip_stat_index(archive.get(), i, 0, &details) != 0 || !(details.valid & ZIP_STAT_NAME) ||
            !(details.valid & ZIP_STAT_SIZE)) {
            continue;
        }
        const std::string name = details.name;
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), i, 0));
        if (!entry) {
            log_skipped(name.c_str(), "it cannot be opened");
            continue;
        }
        const auto parts = safe_entry_parts(name);
        if (!parts) {
            log_skipped(name.c_str(), "its name leads outside the extraction folder");
            continue;
        }
        if (is_link_entry(archive.get(), i)) {
            log_skipped(name.c_str(), "it is a link");
            continue;
        }
        // Built from the checked parts, not from the raw name, so either separator in the archive
        // ends up as the local one.
        std::string target = destination;
        for (const auto& part : *parts) target = join_path(target, part);

        if (is_separator(name.back())) {
            if (Error made = make_directories(target)) return made;
            continue;
        }
        // The target contains at least the separator that join_path put in, so there is a folder
        // to cut out. lstat does not follow a link, so the folder must be a real directory. A file
        // "a/x" is therefore written only if "a" already exists, usually from an earlier entry
        // "a/"; top-level files use the destination made above.
        const std::string folder = target.substr(0, target.find_last_of(path_separator));
        struct stat folder_info {};
        if (::lstat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
            log_skipped(name.c_str(), "its folder has no entry of its own");
            continue;
        }
        if (Error written = write_entry(entry.get(), name, target, details.size)) return written;
    }
    return Error();
}

// The walk meets a directory before its contents, so subfolders exist when their files are
// written. Returns false at the first failure and leaves what was copied so far.
bool copy_directory(const std::string& source, const std::string& destination) {
    std::error_code ec;
    const fs::path from(source);
    fs::recursive_directory_iterator walk(from, fs::directory_options::none, ec);
    if (ec) return false;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
        if (ec) return false;
        const fs::path relative = walk->path().lexically_relative(from);
        if (relative.empty()) return false;
        const std::string target = join_path(destination, relative.string());
        // The status of the entry itself, not of what a link points to: links and special files
        // match neither branch and are left out without failing the copy.
        const fs::file_status status = walk->symlink_status(ec);
        if (ec) return false;
        if (fs::is_directory(status)) {
            if (make_directories(target)) return false;
        } else if (fs::is_regular_file(status)) {
            const auto bytes = read_file_bytes(walk->path().string());
            if (!bytes || write_file_atomically(target, bytes->data(), bytes->size())) return false;
        }
    }
    // A failed increment turns the iterator into the end one, so the loop simply stops and only
    // this test tells an aborted walk from a finished one.
    return !ec;
}

// A missing folder gives an empty list, but other file system errors throw
// std::filesystem::filesystem_error. The names come without their folder and in no particular
// order.
std::vector<std::string> list_profile_files(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(fs::symlink_status(folder))) return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        // Keeps the subtraction below from wrapping around on short names. The suffix test is
        // case-sensitive and does not ask for a dot.
        if (name.size() < 4) continue;
        const std::string suffix = name.substr(name.size() - 4);
        if (suffix == "mlut" || suffix == "clut") names.push_back(std::move(name));
    }
    return names;
}

}  // namespace vorlance::common::profile
