#include "InstallationFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/platform/services/BundleFiles.h"

namespace vorlance::common::profile {
namespace {

namespace fs = std::filesystem;

constexpr const char* journal_name = "journal";

// The replaced folders of older versions: ".bundle-replaced-" and the six
// letters or digits mkdtemp put in place of the X.
constexpr const char* old_replaced_folder_prefix = ".bundle-replaced-";

bool has_old_replaced_name(const std::string& name) {
    const std::string prefix = old_replaced_folder_prefix;
    constexpr std::size_t suffix_size = 6;
    if (name.size() != prefix.size() + suffix_size || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The names in `folder` of this user's folders (not links) of an older
// version's replaced name, in name order.
std::vector<std::string> old_replaced_folders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (!has_old_replaced_name(name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            names.push_back(name);
        }
    }
    ::closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

void log_removal(const std::string& path) {
    log_message(" **** ProfilesBundle: removing %s, left by an installation that was stopped", path.c_str());
}

// One step of a swap, as its journal records it before the step is taken.
enum class step_t : char {
    made = 'M',      // the folder was made
    added = 'A',     // the staged file went where no file stood
    replaced = 'R',  // the old file was moved into the replaced folder, under the record's number
};

struct journal_record_t {
    step_t step;
    std::string relative;
};

// A path of the staged tree: relative, without empty, "." or ".." parts.
bool is_tree_path(const std::string& relative) {
    if (relative.empty() || relative.front() == path_separator) return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find(path_separator, start), relative.size());
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// A record is the step's letter, the path's length in four bytes (lowest
// first) and the path.
std::string encode_record(step_t step, const std::string& relative) {
    std::string bytes(1, static_cast<char>(step));
    const auto size = static_cast<uint32_t>(relative.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    return bytes + relative;
}

// The records of a journal, up to the first that is not whole: a process
// killed while it wrote a record had not taken its step yet.
std::vector<journal_record_t> decode_journal(const std::vector<uint8_t>& bytes) {
    std::vector<journal_record_t> records;
    std::size_t pos = 0;
    while (bytes.size() - pos >= 5) {
        const auto step = static_cast<step_t>(bytes[pos]);
        if (step != step_t::made && step != step_t::added && step != step_t::replaced) break;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(bytes[pos + 1 + std::size_t(i)]) << (8 * i);
        if (bytes.size() - pos - 5 < size) break;
        std::string relative(reinterpret_cast<const char*>(bytes.data() + pos + 5), size);
        if (!is_tree_path(relative)) break;
        records.push_back({step, std::move(relative)});
        pos += 5 + size;
    }
    return records;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string parent_of(const std::string& path) {
    return path.substr(0, path.rfind(path_separator));
}

enum class journal_t { absent, unreadable, read };

// The records of the journal in `replaced`.
journal_t read_journal(const std::string& replaced, std::vector<journal_record_t>& records) {
    const std::string journal = join_path(replaced, journal_name);
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? journal_t::absent : journal_t::unreadable;
    std::vector<uint8_t> bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return journal_t::unreadable;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    records = decode_journal(bytes);
    return journal_t::read;
}

// Undoes, last step first, the swap whose journal lies in `replaced`: each
// old file goes back to its path (over the staged file that took it), each
// staged file that took a free path is removed, and each folder made is
// removed when nothing is in it. Every step can be undone again after a kill
// without harm, so a killed undo is finished by the next one. True once
// nothing is left to undo (also when no swap had begun, or the swap was
// complete); the journal is then gone.
bool undo_swap(const std::string& replaced, const std::string& target) {
    const std::string journal = join_path(replaced, journal_name);
    std::vector<journal_record_t> records;
    switch (read_journal(replaced, records)) {
        case journal_t::absent:
            return true;
        case journal_t::unreadable:
            return false;
        case journal_t::read:
            break;
    }
    bool undone = true;
    for (std::size_t i = records.size(); i-- > 0;) {
        const std::string path = join_path(target, records[i].relative);
        switch (records[i].step) {
            case step_t::replaced: {
                const std::string old = join_path(replaced, std::to_string(i));
                struct stat info {};
                if (::lstat(old.c_str(), &info) != 0) {
                    if (errno == ENOENT) break;  // put back already, or never moved
                    undone = false;
                    break;
                }
                if (std::rename(old.c_str(), path.c_str()) != 0 &&
                    (errno != ENOENT || make_directories(parent_of(path)) ||
                     std::rename(old.c_str(), path.c_str()) != 0)) {
                    log_message(true, " **** ProfilesBundle Error: %s could not be put back, it stays as %s: %s",
                                path.c_str(), old.c_str(), std::strerror(errno));
                    undone = false;
                }
                break;
            }
            case step_t::added:
                // A folder standing there now is not the staged file.
                if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
                    log_message(true, " **** ProfilesBundle Error: %s could not be removed: %s", path.c_str(),
                                std::strerror(errno));
                    undone = false;
                }
                break;
            case step_t::made:
                ::rmdir(path.c_str());  // kept when something else is in it now
                break;
        }
    }
    return undone && ::unlink(journal.c_str()) == 0;
}

std::unique_ptr<InstallationFolder> make_folder(const std::string& folder, const std::string& role) {
    auto made = ScratchEntry::make_folder(folder, role);
    if (!made) {
        log_message(true, " **** ProfilesBundle Error: %s", made.error().message().c_str());
        return nullptr;
    }
    return std::make_unique<InstallationFolder>(std::move(*made));
}

}  // namespace

std::unique_ptr<InstallationFolder> make_unpacking_folder(const std::string& folder, const std::string& role) {
    remove_abandoned_scratch(folder, role, ScratchEntry::Kind::folder, [](const std::string& path) {
        log_removal(path);
        return true;
    });
    return make_folder(folder, role);
}

std::unique_ptr<InstallationFolder> make_container_folder(const std::string& folder, const std::string& role) {
    return make_folder(folder, role);
}

bool swap_in_tree(const std::string& staged, const std::string& target, const std::string& replaced,
                  bool& kept_replaced) {
    struct staged_entry_t {
        std::string relative;
        bool folder;
    };
    // The whole staged tree is listed first: its files leave it as they are renamed.
    std::vector<staged_entry_t> entries;
    std::error_code ec;
    const fs::path from(staged);
    for (fs::recursive_directory_iterator walk(from, ec), end; !ec && walk != end; walk.increment(ec)) {
        const fs::file_status status = walk->symlink_status(ec);
        if (ec) break;
        if (!fs::is_directory(status) && !fs::is_regular_file(status)) continue;
        entries.push_back({walk->path().lexically_relative(from).string(), fs::is_directory(status)});
    }
    if (ec) return false;
    // In path order, so that a folder comes before what it holds and every
    // installation of the same bundle takes the same steps.
    std::sort(entries.begin(), entries.end(),
              [](const staged_entry_t& a, const staged_entry_t& b) { return a.relative < b.relative; });
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;

    const std::string journal = join_path(replaced, journal_name);
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t records = 0;
    // Writes the step's record and hands back its number; -1 when it could
    // not be written, and the step is not taken then.
    auto note = [&](step_t step, const std::string& relative) -> long {
        if (!write_all(fd, encode_record(step, relative))) return -1;
        return long(records++);
    };
    auto give_up = [&] {
        ::close(fd);
        if (!undo_swap(replaced, target)) kept_replaced = true;
        return false;
    };
    for (const staged_entry_t& entry : entries) {
        const std::string path = join_path(target, entry.relative);
        if (entry.folder) {
            if (::stat(path.c_str(), &info) == 0) {
                if (!S_ISDIR(info.st_mode)) return give_up();
                continue;
            }
            if (errno != ENOENT || note(step_t::made, entry.relative) < 0 || ::mkdir(path.c_str(), 0700) != 0) {
                return give_up();
            }
            continue;
        }
        if (::lstat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) return give_up();
            const long number = note(step_t::replaced, entry.relative);
            if (number < 0 || std::rename(path.c_str(), join_path(replaced, std::to_string(number)).c_str()) != 0) {
                return give_up();
            }
        } else if (errno != ENOENT || note(step_t::added, entry.relative) < 0) {
            return give_up();
        }
        if (std::rename(join_path(staged, entry.relative).c_str(), path.c_str()) != 0) return give_up();
    }
    // Once the journal is gone the new set stands: a process killed after
    // this leaves it, and its replaced files are only removed.
    if (::close(fd) != 0 || ::unlink(journal.c_str()) != 0) {
        if (!undo_swap(replaced, target)) kept_replaced = true;
        return false;
    }
    return true;
}

Error finish_killed_installations(const std::string& container, const std::string& target) {
    Error failed;
    auto undo = [&](const std::string& path) {
        if (failed) return false;
        if (!undo_swap(path, target)) {
            failed = Error(400, "An earlier installation left " + path +
                                    ", and the profiles it had replaced could not all be put back");
            return false;
        }
        return true;
    };
    remove_abandoned_scratch(container, replaced_folder_role, ScratchEntry::Kind::folder, [&](const std::string& path) {
        if (!undo(path)) return false;
        log_removal(path);
        return true;
    });
    // An older version's swap is known by its journal: a folder of that
    // name without one, or whose journal records no step, is not its.
    for (const std::string& name : old_replaced_folders(container)) {
        const std::string path = join_path(container, name);
        std::vector<journal_record_t> records;
        if (read_journal(path, records) != journal_t::read || records.empty()) continue;
        if (!undo(path)) break;
        if (::rmdir(path.c_str()) == 0) log_removal(path);
    }
    if (failed) return failed;
    remove_abandoned_scratch(container, staging_folder_role, ScratchEntry::Kind::folder, [](const std::string& path) {
        log_removal(path);
        return true;
    });
    return Error();
}

}  // namespace vorlance::common::profile
