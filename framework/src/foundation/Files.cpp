#include "vorlance/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path), ec);
    if (!ec) {
        // Nothing reported, yet the folder must be there afterwards; an empty
        // path, for one, creates nothing and reports nothing.
        std::error_code status_ec;
        if (!std::filesystem::is_directory(std::filesystem::path(path), status_ec)) {
            ec = status_ec ? status_ec : std::make_error_code(std::errc::no_such_file_or_directory);
        }
    }
    if (ec) return Error(error_codes::operation_failed, std::system_category().message(ec.value()));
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

std::string getenv_utf8(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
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

}  // namespace

Error write_file_atomically(const std::string& path, const void* data, std::size_t size, bool durable) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Error(602, format_error("file %s could not be opened or found", path.c_str()));
    const char* failed = nullptr;
    int reason = 0;
    auto check = [&](bool ok, const char* step) {
        if (!ok && !failed) {
            failed = step;
            reason = errno;
        }
    };
    check(write_all(fd, data, size), "write");
    if (durable) check(::fsync(fd) == 0, "fsync");
    check(::close(fd) == 0, "close");
    if (!failed) check(std::rename(temp.c_str(), path.c_str()) == 0, "rename");
    if (failed) {
        std::remove(temp.c_str());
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
