#pragma once
// File, path, time and environment helpers. Paths and texts are UTF-8
// throughout the system; on this platform the operating-system calls take the
// UTF-8 bytes as they are (access, getenv, the narrow std::fstream open), so no
// conversion happens at these boundaries.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <ios>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"

namespace vorlance {

// The one path separator of this platform. Every place that splits or joins a
// path uses it ("the part before the last separator" is the folder).
inline constexpr char path_separator = '/';

// The UTC calendar date of a time in seconds since 1970, as "%Y-%m-%d"
// (1709942400 gives "2024-03-09").
std::string format_date_utc(std::time_t time);

// The part after the last path_separator, or the whole path when there is none;
// a path ending in the separator gives an empty name.
std::string path_file_name(const std::string& path);

// The part before the last '.', or the whole text when there is none. The search
// does not stop at a separator, so pass a bare file name ("b.old.xmp" gives
// "b.old", ".xmp" gives "").
std::string path_without_extension(const std::string& path);

// A file or folder that a writer of this system makes for its own use while
// it works: the new file of a replacement, the part file of a download, the
// unpacking, staging and replaced folders of an installation. It is named
// ".vorlance-<role>-" and 32 lower-case hexadecimal digits of a random number
// (".vorlance-temporary-3f9c...e1"), a form no user picks; it is made
// exclusively, open to its owner alone, and locked (flock) from before
// anything goes in until it is renamed into place or removed. The system
// drops the lock when its maker ends, however it ends, so an entry of that
// exact form that is a file or folder of this user (not a link) and that no
// one holds locked was left by a writer that is gone.
//
// The object removes the entry (a folder with everything in it) when it goes,
// unless it was kept, and lets go of the lock only after that.
class ScratchEntry {
public:
    enum class Kind { file, folder };

    // A new empty file in `folder`; `write_fd` gets a descriptor open for
    // writing that the caller closes (the lock is held by one of the
    // entry's own). 602 "Vorlance error: file <folder>/.vorlance-<role>-...
    // could not be made: <reason>" when it cannot be made.
    static Result<ScratchEntry> make_file(const std::string& folder, const std::string& role, int& write_fd);
    // A new empty folder in `folder`; the same error.
    static Result<ScratchEntry> make_folder(const std::string& folder, const std::string& role);

    ScratchEntry() = default;
    ScratchEntry(ScratchEntry&& other) noexcept;
    ScratchEntry& operator=(ScratchEntry&& other) noexcept;
    ScratchEntry(const ScratchEntry&) = delete;
    ScratchEntry& operator=(const ScratchEntry&) = delete;
    ~ScratchEntry();

    const std::string& path() const { return path_; }
    // Not removed when the object goes: it was renamed into place, or it
    // holds what must stay (it is then unlocked, for whoever comes next).
    void keep() { kept_ = true; }

private:
    ScratchEntry(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
    static Result<ScratchEntry> make(const std::string& folder, const std::string& role, bool folder_entry,
                                     int* write_fd);
    void release();

    std::string path_;
    int lock_fd_ = -1;
    bool kept_ = false;
};

// Whether the name is exactly ".vorlance-<role>-" and 32 lower-case
// hexadecimal digits.
bool is_scratch_name(const std::string& name, const std::string& role);

// Removes, from `folder`, the entries of `role` and `kind` that writers that
// are gone left (see ScratchEntry), and nothing else. Each is locked by this
// call while it is looked at, and removed only while its name still leads to
// what was locked. `settle`, when given, is called first with the entry's
// path and decides: the entry is removed only when it returns true.
void remove_abandoned_scratch(const std::string& folder, const std::string& role, ScratchEntry::Kind kind,
                              const std::function<bool(const std::string& path)>& settle = nullptr);

// The same for the entries whose names `matches` accepts, for the exact names
// an older version gave its entries: files or folders (as `kind` says) of
// this user, not links, that no one holds locked.
void remove_unlocked_entries(const std::string& folder, const std::function<bool(const std::string& name)>& matches,
                             ScratchEntry::Kind kind,
                             const std::function<bool(const std::string& path)>& settle = nullptr);

// access() with mode 0 (exists), 2 (writable), 4 (readable) or 6 (both). Code 0
// when the access is possible, else 605 "Vorlance error: File <path> could not be
// found or has no certain permissions".
Error check_file_access(const std::string& path, int mode);

// Creates the folder and every missing parent, each open to its owner alone
// (mode 0700; folders already there keep theirs). Code 0 when the folder
// exists afterwards (an existing folder is no error), else 400 with the
// system's text for the failure, without prefix.
Error make_directories(const std::string& path);

// Makes the folder (its parent must exist) open to its owner alone, or
// checks the one already there: it must be a folder of its own (not a link)
// that belongs to this user, and one open to others is closed. Code 0 when the
// folder is ready, else 400 saying what is wrong ("could not be made: <the
// system's text>", "is not a folder of its own: <the system's text>", "is not
// a folder", "belongs to another user", "could not be closed to others"),
// without the path. For folders whose files are loaded and trusted later.
Error make_private_directory(const std::string& path);

// TMPDIR when it is set and not empty, else "/tmp".
std::string temp_folder();

// "<temp_folder>/vorlance-<user id>", made when missing and kept readable by
// its owner alone. Error 400 when it cannot be made, or when what stands there
// is a link, is no folder, or belongs to another user.
Result<std::string> private_temp_folder();

// Takes every permission of the group and of others from a file or folder of
// this user (a link is not followed), so that a file made under an older
// version or another umask is the owner's alone from now on. Code 0 when that
// is done or nothing is at the path, else 400 saying why not ("belongs to
// another user", "is not a file or a folder", "could not be opened: ...",
// "could not be closed to others: ..."), without the path.
Error close_to_others(const std::string& path);

// The variable's value, or an empty string when it is not set (an unset and an
// empty variable read the same).
std::string getenv_utf8(const std::string& name);

// What tells the file at a path from another file at that path, for a cache
// of what was read from it: its device and inode, its size and its
// modification and change times in nanoseconds. A file rewritten in place has
// new times; one put in its place (renamed over it, or copied over it with
// its size and modification time kept, as `cp -p` and archive tools do) has
// another change time, which only the system sets, and mostly another inode.
// Two versions written within one tick of the file system's clock (a few
// milliseconds) with the same size and times set alike are not told apart.
struct file_stamp_t {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const file_stamp_t&) const = default;
};

// The stamp of the regular file at the path (a link is followed), or nothing
// when there is none.
std::optional<file_stamp_t> file_stamp(const std::string& path);

// The whole content of a file, read in byte mode. Error 602 "file <path> could
// not be opened or found" when it cannot be opened, 604 "file <path> could not
// be read" when reading fails part way.
Result<std::vector<uint8_t>> read_file_bytes(const std::string& path);

// Replaces the file at `path` by the bytes without ever showing a part of
// them: they go to a new file of the same folder (created exclusively, readable
// and writable by the owner alone), which is renamed over `path` once every
// byte is written. With `durable` set the new file and then the folder entry
// are flushed to the disk before the call returns, so that a power loss leaves
// the old or the new content. Error 602 "file <path> could not be opened or
// found" when the new file cannot be created, 604 "file <path> could not be
// written: <reason>" when writing, flushing or renaming fails; the new file is
// removed again and the old one is left as it was.
//
// The new file is a ScratchEntry of the role "temporary" in the file's
// folder. A writer that is killed meanwhile leaves it behind, unlocked: each
// write first removes such files of the folder, and nothing else.
Error write_file_atomically(const std::string& path, const void* data, std::size_t size, bool durable = false);

namespace utf8 {

// Standard file streams opened from a UTF-8 path. A failed open leaves the
// standard state (not open, fail bit set); nothing throws.
class ofstream : public std::ofstream {
public:
    ofstream() = default;
    explicit ofstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::out)
        : std::ofstream(path, mode) {}
    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out) {
        std::ofstream::open(path, mode);
    }
};

class ifstream : public std::ifstream {
public:
    ifstream() = default;
    explicit ifstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::in)
        : std::ifstream(path, mode) {}
    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::in) {
        std::ifstream::open(path, mode);
    }
};

}  // namespace utf8
}  // namespace vorlance
