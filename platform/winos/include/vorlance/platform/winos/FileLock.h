#pragma once
// An advisory lock that keeps other processes (and other descriptors of this
// one) out of a read-modify-write of a file or a folder. It stands for the
// byte-range lock the Windows code takes: here it is flock() on a descriptor of
// its own that stays open, and so keeps the lock, for as long as the object
// lives. Because the lock belongs to the descriptor and not to the file's
// contents, the locked path may be a folder, and files in it may be replaced
// by rename while the lock is held. A child forked while the lock is held
// shares the descriptor and so keeps the lock until it closes it too.

#include <functional>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::platform::winos {

class FileLock {
public:
    enum class Mode { shared, exclusive };

    // Opens the path read-only (never creating it) and waits until the lock is
    // granted; when another holder keeps it, `on_wait` (if set) is called once
    // before the wait. Error 605 when the path cannot be opened, 400 when the
    // lock cannot be taken.
    static Result<FileLock> Make(const std::string& path, Mode mode, const std::function<void()>& on_wait = {});

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases the lock by closing the descriptor.
    ~FileLock();

    bool locked() const { return fd_ >= 0; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    void release();

    int fd_ = -1;
};

}  // namespace vorlance::platform::winos
