#pragma once
// The folders a bundle installation makes for its own use, and what the next
// installation does with those that a killed one left.
//
// An installation unpacks the bundle into "tmpXXXXXX" of the user's private
// temporary folder, copies the profile tree into ".bundle-staging-XXXXXX" of
// the container and swaps it in, moving the files it replaces into
// ".bundle-replaced-XXXXXX" (each XXXXXX six letters or digits). The swap
// writes a journal into the replaced folder before each of its steps, so the
// steps done so far can be undone from the disk alone, by whoever comes next;
// the swap is complete once its journal is removed.
//
// A killed installation leaves those folders behind. The next one, holding
// the container's profile tree locked as every installation does, undoes the
// swap that the killed one had begun and not finished (the container holds
// the old set whole again) and removes the folders. Unpacking folders, which
// installations into several containers share, are locked each by their live
// installation instead; one that can be locked has none. Only folders of this
// user, of exactly these names, are looked at; links are never followed.

#include <memory>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::common::profile {

inline constexpr const char* unpacking_folder_prefix = "tmp";
inline constexpr const char* staging_folder_prefix = ".bundle-staging-";
inline constexpr const char* replaced_folder_prefix = ".bundle-replaced-";

// A folder of an installation that is removed with everything in it when the
// object goes, unless it is kept. It may hold a descriptor that locks it
// until then.
class InstallationFolder {
public:
    explicit InstallationFolder(std::string path, int lock_fd = -1) : path_(std::move(path)), lock_fd_(lock_fd) {}
    ~InstallationFolder();
    InstallationFolder(const InstallationFolder&) = delete;
    InstallationFolder& operator=(const InstallationFolder&) = delete;

    // Left in place: it holds what could not be put back.
    void keep() { kept_ = true; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int lock_fd_;
    bool kept_ = false;
};

// Makes "<folder>/<prefix>XXXXXX" open to its owner alone and locks it for
// the life of the object; null when it cannot be made. The folders of earlier
// installations whose process is gone are removed first.
std::unique_ptr<InstallationFolder> make_unpacking_folder(const std::string& folder, const std::string& prefix);

// Makes "<folder>/<prefix>XXXXXX" open to its owner alone; null when it
// cannot be made.
std::unique_ptr<InstallationFolder> make_container_folder(const std::string& folder, const std::string& prefix);

// Puts the files of the staged tree in place of those at the same paths below
// `target`, all or none: each old file is moved into `replaced` first,
// folders are made as needed, and files the staged tree does not hold stay.
// When a step fails (a folder where a file should be, say) every step done so
// far is undone. False when the staged tree could not be swapped in;
// `kept_replaced` is then set when the undo could not put back every old file
// either, which stay in `replaced`. Staged and replaced files lie on the
// target's file system, so each step is one rename.
bool swap_in_tree(const std::string& staged, const std::string& target, const std::string& replaced,
                  bool& kept_replaced);

// Mends what killed installations left in `container` (whose profile tree is
// `target`, held locked by the caller): a swap begun and not finished is
// undone, and every staging and replaced folder is removed. Error 400 when an
// old file cannot be put back; it then stays where it is, for the next try.
Error finish_killed_installations(const std::string& container, const std::string& target);

}  // namespace vorlance::common::profile
