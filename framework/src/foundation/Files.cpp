/*
 * Does file work on POSIX calls: making folders, tightening permissions, reading whole files and
 * replacing files in one step. Scratch entries are randomly named files or folders that their
 * maker holds under flock; a cleaner that gets the lock on such a name takes the maker to be gone
 * and may remove the entry. An atomic write first clears such leftovers from the target's folder,
 * then fills a scratch file there and renames it over the target. Writing reports its failures,
 * while cleaning passes over what it can't open.
 */
#include "vorlance/foundation/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <utility>

namespace vorlance {

std::string format_date_utc(std::time_t time) {
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) return std::string();  // year out of range of struct tm
    std::ostringstream text;
    text << std::put_time(&utc, "%Y-%m-%d");
    return text.str();
}

// A path that ends in a separator gives an empty name.
std::string path_file_name(const std::string& path) {
    const auto pos = path.rfind(path_separator);
    if (pos == std::string::npos) return path;
    return path.substr(pos + 1);
}

std::string path_without_extension(const std::string& path) {
    const auto pos = path.rfind('.');
    if (pos == std::string::npos) return path;
    return path.substr(0, pos);
}

std::string temp_folder() {
    std::string folder = getenv_utf8("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

// The user id in the name keeps users apart in a shared folder such as /tmp. Somebody else may
// still have made that name first, so the folder is used only once make_private_directory has
// accepted it.
Result<std::string> private_temp_folder() {
    const std::string folder = temp_folder() + path_separator + "vorlance-" + std::to_string(::geteuid());
    if (const Error refused = make_private_directory(folder)) {
        return fail(400, "the temporary folder " + folder + " " + refused.message());
    }
    return folder;
}

Error check_file_access(const std::string& path, int mode) {
    if (::access(path.c_str(), mode) != 0) {
        return Error(error_codes::not_accessible,
                     format_error("File %s could not be found or has no certain permissions", path.c_str()));
    }
    return Error();
}

Error make_directories(const std::string& path) {
    const auto failed = [](int error) {
        return Error(error_codes::operation_failed, std::system_category().message(error));
    };
    // An empty path names no folder; create_directories would make nothing
    // and report nothing.
    if (path.empty()) return failed(ENOENT);
    // Each missing folder is made open to its owner alone: the folders made
    // here hold a user's profiles, databases and preferences. Folders that are
    // there already keep their permissions.
    std::size_t start = 0;
    // Makes one prefix per pass: "/a/b" gives "", which is skipped, then "/a" and "/a/b". When no
    // separator is left, min turns npos into the path's size, and the next start lies beyond it
    // and ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(path_separator, start), path.size());
        const std::string prefix = path.substr(0, end);
        // A part that is there (as a folder, a link to one or a file) is
        // told apart by the next part or by the check at the end.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
        start = end + 1;
    }
    // stat follows links, so a link to a folder is accepted. A plain file as the last part got
    // through the loop as EEXIST and is turned down here.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failed(errno);
    if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
    return Error();
}

// Makes the folder or takes over an existing one, and succeeds only if it is a real folder owned
// by the effective user. Group and other permissions are removed, so 0755 becomes 0700. A link as
// the last part is refused, and the parent must exist because mkdir makes a single level.
Error make_private_directory(const std::string& path) {
    const auto failed = [](const std::string& what) { return Error(error_codes::operation_failed, what); };
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return failed("could not be made: " + std::string(std::strerror(errno)));
    // Checked on the opened folder, so the folder checked is the folder used.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed("is not a folder of its own: " + std::string(std::strerror(errno)));
    struct stat info {};
    // Stays empty when the checks pass. Refusals are gathered here rather than returned, so that
    // the descriptor is closed on each path.
    Error refused;
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        refused = failed("is not a folder");
    } else if (info.st_uid != ::geteuid()) {
        refused = failed("belongs to another user");
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        refused = failed("could not be closed to others");
    }
    ::close(fd);
    return refused;
}

// Takes group and other permissions from a file or folder and leaves the owner's as they are: 0644
// becomes 0600. A missing path counts as success, since there is nothing to close.
Error close_to_others(const std::string& path) {
    const auto failed = [&](const std::string& what) { return Error(error_codes::operation_failed, what); };
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. Both kinds are then refused by the type
    // check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Error();
        return failed("could not be opened: " + std::string(std::strerror(errno)));
    }
    struct stat info {};
    Error refused;
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        refused = failed("is not a file or a folder");
    } else if (info.st_uid != ::geteuid()) {
        refused = failed("belongs to another user");
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 07700) != 0) {
        refused = failed("could not be closed to others: " + std::string(std::strerror(errno)));
    }
    ::close(fd);
    return refused;
}

std::string getenv_utf8(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

// Two equal stamps suggest an unchanged file. Device and inode show a replacement by rename, and
// the change time moves even when a writer sets the modification time back. A missing path or
// something other than a regular file has no stamp.
std::optional<file_stamp_t> file_stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return file_stamp_t{uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size), nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
}

Result<std::vector<uint8_t>> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return fail(602, format_error("file %s could not be opened or found", path.c_str()));
    std::vector<uint8_t> bytes;
    char chunk[65536];
    // The last read usually comes up short and sets the fail state, yet gcount still tells how
    // much arrived, so the insert must follow the read unconditionally. A file of 70000 bytes
    // comes in as 65536 and 4464; an empty one gives an empty vector.
    while (in) {
        in.read(chunk, sizeof(chunk));
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    // Reaching the end sets eofbit and failbit as well, so badbit is what tells a read error from
    // a normal end.
    if (in.bad()) return fail(604, format_error("file %s could not be read", path.c_str()));
    return bytes;
}

namespace {

// Shared by the maker of names and by is_scratch_name. After a change, leftovers with the old
// length would no longer be recognised.
constexpr std::size_t scratch_digits = 32;

std::string scratch_prefix(const std::string& role) {
    return ".vorlance-" + role + "-";
}

// 32 lower-case hexadecimal digits of a random number; empty (errno set)
// when the system gives no random bytes.
std::string random_digits() {
    unsigned char bytes[scratch_digits / 2];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the rest
    // is requested until the buffer is full.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// Inode numbers are unique only within one filesystem, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Makes the entry and locks it. A cleaner of another writer may take the new
// entry for an abandoned one in the moment before it is locked; then it is
// gone, and another is made.
Result<ScratchEntry> ScratchEntry::make(const std::string& folder, const std::string& role, bool folder_entry,
                                        int* write_fd) {
    // The reason reported if the attempts run out through taken names or lost races.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string digits = random_digits();
        if (digits.empty()) {
            error = errno;
            break;
        }
        std::string path = folder + path_separator + scratch_prefix(role) + digits;
        int fd = -1;
        if (folder_entry) {
            if (::mkdir(path.c_str(), 0700) != 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;  // taken away already
        } else {
            // O_EXCL makes the call fail if the name exists, even as a link, so the file is surely
            // new. Write access is needed because the descriptor handed to the caller is a
            // duplicate of this one.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
        }
        struct stat opened {};
        struct stat named {};
        // flock waits if a cleaner holds the entry, and by the time it returns the name may be
        // gone or lead elsewhere. Comparing the opened file with the named one proves that the
        // lock guards what the path leads to; otherwise another name is tried.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            same_file(opened, named)) {
            // The duplicate shares the open file description and with it the lock. The caller can
            // therefore close its descriptor, and the entry stays locked through the one it holds
            // itself.
            if (write_fd) {
                *write_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
                if (*write_fd < 0) {
                    error = errno;
                    ::unlink(path.c_str());
                    ::close(fd);
                    break;
                }
            }
            return ScratchEntry(std::move(path), fd);
        }
        ::close(fd);
    }
    return fail(602,
                format_error("file %s could not be made: %s",
                             (folder + path_separator + scratch_prefix(role) + "...").c_str(), std::strerror(error)));
}

// On success the caller owns write_fd and must close it; on failure to make the entry there is
// nothing for the caller to close.
Result<ScratchEntry> ScratchEntry::make_file(const std::string& folder, const std::string& role, int& write_fd) {
    write_fd = -1;
    return make(folder, role, false, &write_fd);
}

Result<ScratchEntry> ScratchEntry::make_folder(const std::string& folder, const std::string& role) {
    return make(folder, role, true, nullptr);
}

// The source is left with no descriptor and an empty path, so its destructor neither removes nor
// unlocks what has moved here.
ScratchEntry::ScratchEntry(ScratchEntry&& other) noexcept
    : path_(std::move(other.path_)), lock_fd_(std::exchange(other.lock_fd_, -1)), kept_(other.kept_) {
    other.path_.clear();
}

ScratchEntry& ScratchEntry::operator=(ScratchEntry&& other) noexcept {
    if (this != &other) {
        // The entry held so far is given up first; otherwise its descriptor would leak and its
        // lock would stay held.
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        kept_ = other.kept_;
    }
    return *this;
}

ScratchEntry::~ScratchEntry() {
    release();
}

// A kept entry is unlocked but stays on disk. Afterwards the descriptor is -1 and the path empty,
// so a second call does nothing.
void ScratchEntry::release() {
    // Removed before it is unlocked, so that no cleaner meets it half removed.
    if (!kept_ && !path_.empty() && lock_fd_ >= 0) {
        struct stat info {};
        if (::fstat(lock_fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
            // Removal errors are dropped because this also runs in the destructor, which has no
            // way to report them.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        } else {
            ::unlink(path_.c_str());
        }
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    path_.clear();
}

// The length must fit exactly: the prefix for the role "temporary" has 20 characters, so a
// matching name has 52. Upper-case digits are refused, as random_digits writes lower-case ones.
bool is_scratch_name(const std::string& name, const std::string& role) {
    const std::string prefix = scratch_prefix(role);
    if (name.size() != prefix.size() + scratch_digits || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_abandoned_scratch(const std::string& folder, const std::string& role, ScratchEntry::Kind kind,
                              const std::function<bool(const std::string& path)>& settle) {
    remove_unlocked_entries(
        folder, [&](const std::string& name) { return is_scratch_name(name, role); }, kind, settle);
}

// Removes the matching entries of the wanted kind that belong to the effective user and that
// nobody holds locked. A given settle is called with the entry's path while the lock is held, and
// returning false keeps the entry; without one, the entry is removed straight away. A folder that
// can't be opened is left as it is.
void remove_unlocked_entries(const std::string& folder, const std::function<bool(const std::string& name)>& matches,
                             ScratchEntry::Kind kind, const std::function<bool(const std::string& path)>& settle) {
    const bool folders = kind == ScratchEntry::Kind::folder;
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return;
    const int folder_fd = ::dirfd(entries);
    // Names are collected before anything is removed, so that removals don't disturb the listing.
    // Sorting gives settle a fixed order.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && matches(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // A link is not opened, so never followed.
        const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Kind and owner are checked before the lock is tried, so entries of others are not
        // locked. LOCK_NB makes a held lock mean "in use", and the entry is passed over without
        // waiting.
        struct stat opened {};
        struct stat named {};
        // The name must still lead to what was locked, so that nothing made
        // under it meanwhile is removed.
        const bool abandoned =
            ::fstat(fd, &opened) == 0 && (folders ? S_ISDIR(opened.st_mode) : S_ISREG(opened.st_mode)) &&
            opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named);
        // The lock is held until after the removal. A maker waiting for it in ScratchEntry::make
        // then finds its name gone and starts again with another.
        if (abandoned) {
            const std::string path = folder + path_separator + name;
            if (!settle || settle(path)) {
                if (folders) {
                    std::error_code ignored;
                    std::filesystem::remove_all(path, ignored);
                } else {
                    ::unlinkat(folder_fd, name.c_str(), 0);
                }
            }
        }
        ::close(fd);
    }
    ::closedir(entries);
}

namespace {

constexpr const char* temporary_role = "temporary";

// The folder that holds `path`: the part before the last separator, "/"
// for a file at the root, "." for a bare name.
std::string folder_of(const std::string& path) {
    const auto pos = path.rfind(path_separator);
    if (pos == std::string::npos) return ".";
    return pos == 0 ? std::string(1, path_separator) : path.substr(0, pos);
}

// write may take less than it was given, so the loop goes on from where it stopped. On false,
// errno holds the reason and part of the data may have been written.
bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder that holds `path`, so that a rename into it is on disk.
bool sync_parent_folder(const std::string& path) {
    // fsync needs just a descriptor, so a folder can be opened for reading.
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Replaces the file as a whole, so a reader that opens the path finds the old content or the new,
// not a mixture. The temporary lies in the same folder because rename can't cross filesystems. The
// result has the temporary's permissions, at most 0600, and a link at the path is itself replaced.
Error write_file_atomically(const std::string& path, const void* data, std::size_t size, bool durable) {
    const std::string folder = folder_of(path);
    // Clears what writers that ended early left behind; the temporaries of running writers are
    // locked and stay.
    remove_abandoned_scratch(folder, temporary_role, ScratchEntry::Kind::file);
    int fd = -1;
    auto temp = ScratchEntry::make_file(folder, temporary_role, fd);
    if (!temp) return Error(602, format_error("file %s could not be opened or found", path.c_str()));
    const char* failed = nullptr;
    int reason = 0;
    // Keeps the first failed step with its errno. Later steps may still run, as the close must,
    // without hiding the original reason.
    auto check = [&](bool ok, const char* step) {
        if (!ok && !failed) {
            failed = step;
            reason = errno;
        }
    };
    // The entry's own descriptor keeps the lock from the close of this one,
    // whose result counts, until the temporary is renamed or removed.
    check(write_all(fd, data, size), "write");
    if (durable) check(::fsync(fd) == 0, "fsync");
    // Some filesystems report a failed write only on close, so the rename waits for this result.
    check(::close(fd) == 0, "close");
    if (!failed) check(std::rename(temp->path().c_str(), path.c_str()) == 0, "rename");
    // After the rename the temporary name no longer belongs to this entry. On failure the entry is
    // not kept, and its destructor removes the unfinished file.
    if (!failed) temp->keep();
    if (failed) {
        return Error(604,
                     format_error("file %s could not be written: %s: %s", path.c_str(), failed, std::strerror(reason)));
    }
    // The rename changes the folder, which needs a flush of its own to last through a power loss.
    // An error here comes after the replacement, so the path already leads to the new content.
    if (durable && !sync_parent_folder(path)) {
        return Error(604,
                     format_error("file %s could not be written: folder sync %s", path.c_str(), std::strerror(errno)));
    }
    return Error();
}

}  // namespace vorlance
