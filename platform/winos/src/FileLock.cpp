/*
 * Takes an advisory flock on an existing file or folder and ties it to a descriptor that one
 * FileLock owns. Make opens the path, may try once without blocking so the caller hears of a wait,
 * then blocks until the lock is granted. Moving hands the descriptor on, and release closes it.
 */
#include "vorlance/platform/winos/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vorlance::platform::winos {

Result<FileLock> FileLock::Make(const std::string& path, Mode mode, const std::function<void()>& on_wait) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(605, format_error("%s could not be opened for locking: %s", path.c_str(), std::strerror(errno)));
    }
    const int operation = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
    if (on_wait) {
        int tried = 0;
        do {
            tried = ::flock(fd, operation | LOCK_NB);
        } while (tried != 0 && errno == EINTR);
        if (tried == 0) return FileLock(fd);
        // Another error, such as ENOLCK, skips the callback and falls through to the blocking
        // call, which reports it.
        if (errno == EWOULDBLOCK) {
            try {
                on_wait();
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
    }
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        // close may overwrite errno, so the reason is kept first.
        const int saved = errno;
        ::close(fd);
        return fail(400, format_error("%s could not be locked: %s", path.c_str(), std::strerror(saved)));
    }
    return FileLock(fd);
}

// The source is left at -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    // Closing the only descriptor of the open file releases its flock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace vorlance::platform::winos
