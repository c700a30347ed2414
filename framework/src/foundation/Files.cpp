#include "vorlance/foundation/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace vorlance {

std::string format_date_utc(std::time_t time) {
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) return std::string();  // year out of range of struct tm
    std::ostringstream text;
    text << std::put_time(&utc, "%Y-%m-%d");
    return text.str();
}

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
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(path_separator, start), path.size());
        const std::string prefix = path.substr(0, end);
        // A part that is there (as a folder, a link to one or a file) is
        // told apart by the next part or by the check at the end.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
        start = end + 1;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failed(errno);
    if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
    return Error();
}

Error make_private_directory(const std::string& path) {
    const auto failed = [](const std::string& what) { return Error(error_codes::operation_failed, what); };
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return failed("could not be made: " + std::string(std::strerror(errno)));
    // Checked on the opened folder, so the folder checked is the folder used.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed("is not a folder of its own: " + std::string(std::strerror(errno)));
    struct stat info {};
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

Error close_to_others(const std::string& path) {
    const auto failed = [&](const std::string& what) { return Error(error_codes::operation_failed, what); };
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
    while (in) {
        in.read(chunk, sizeof(chunk));
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) return fail(604, format_error("file %s could not be read", path.c_str()));
    return bytes;
}

void remove_unlocked_files(const std::string& folder, const std::function<bool(const std::string&)>& matches) {
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return;
    const int folder_fd = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (!matches(name)) continue;
        const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // The name must still lead to the file locked, so that nothing made
        // under it meanwhile is removed.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            ::unlinkat(folder_fd, name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(entries);
}

namespace {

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
    const auto pos = path.rfind(path_separator);
    const std::string folder =
        pos == std::string::npos ? "." : (pos == 0 ? std::string(1, path_separator) : path.substr(0, pos));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The number of X of a temporary's template.
constexpr std::size_t temporary_suffix_size = 6;

// Whether the text is what mkostemp puts in place of the X: letters and
// digits only.
bool is_temporary_suffix(const std::string& suffix) {
    if (suffix.size() != temporary_suffix_size) return false;
    for (const char c : suffix) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

// Removes the temporaries of earlier replacements of `path` whose writer is
// gone. A writer holds a lock on its temporary from when it has made it until
// it is renamed or removed, and the system drops the lock when the writer
// ends, however it ends: a temporary that can be locked belongs to no one.
// Only regular files of this user whose names are exactly the file's name, a
// dot and six letters or digits are looked at; links are never followed.
void remove_abandoned_temporaries(const std::string& path) {
    const auto pos = path.rfind(path_separator);
    const std::string folder =
        pos == std::string::npos ? "." : (pos == 0 ? std::string(1, path_separator) : path.substr(0, pos));
    const std::string prefix = (pos == std::string::npos ? path : path.substr(pos + 1)) + ".";
    remove_unlocked_files(folder, [&](const std::string& name) {
        return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
               is_temporary_suffix(name.substr(prefix.size()));
    });
}

// Makes the temporary of a replacement of `path` and locks it (see above).
// A cleaner of another writer may take the new file for an abandoned one in
// the moment before it is locked; then it is gone, and another is made.
int make_locked_temporary(const std::string& path, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

Error write_file_atomically(const std::string& path, const void* data, std::size_t size, bool durable) {
    remove_abandoned_temporaries(path);
    std::string temp;
    const int fd = make_locked_temporary(path, temp);
    if (fd < 0) return Error(602, format_error("file %s could not be opened or found", path.c_str()));
    const char* failed = nullptr;
    int reason = 0;
    auto check = [&](bool ok, const char* step) {
        if (!ok && !failed) {
            failed = step;
            reason = errno;
        }
    };
    // A second descriptor keeps the lock from the close of the first, whose
    // result counts, until the temporary is renamed or removed.
    const int lock_fd = ::dup(fd);
    check(lock_fd >= 0, "dup");
    check(write_all(fd, data, size), "write");
    if (durable) check(::fsync(fd) == 0, "fsync");
    check(::close(fd) == 0, "close");
    if (!failed) check(std::rename(temp.c_str(), path.c_str()) == 0, "rename");
    if (failed) std::remove(temp.c_str());
    if (lock_fd >= 0) ::close(lock_fd);
    if (failed) {
        return Error(604,
                     format_error("file %s could not be written: %s: %s", path.c_str(), failed, std::strerror(reason)));
    }
    if (durable && !sync_parent_folder(path)) {
        return Error(604,
                     format_error("file %s could not be written: folder sync %s", path.c_str(), std::strerror(errno)));
    }
    return Error();
}

}  // namespace vorlance
