#pragma once
// The folders a bundle installation makes for its own use, and what the next
// installation does with those that a killed one left.
//
// An installation unpacks the bundle into an unpacking folder of the user's
// private temporary folder, copies the profile tree into a staging folder of
// the container and swaps it in, moving the files it replaces into a
// replaced folder. Each is a ScratchEntry (Files.h) of its role: named
// ".vorlance-<role>-" and 32 hexadecimal digits, and locked by its
// installation for as long as that lives. The swap writes a journal into the
// replaced folder before each of its steps, so the steps done so far can be
// undone from the disk alone, by whoever comes next; the swap is complete
// once its journal is removed.
//
// A killed installation leaves those folders behind, unlocked. The next one,
// holding the container's profile tree locked as every installation does,
// undoes the swap that the killed one had begun and not finished (the
// container holds the old set whole again) and removes the folders; unpacking
// folders, which installations into several containers share, are removed
// by the next installation into any container. Only folders of this user, of
// exactly these names, that no one holds locked, are looked at; links are
// never followed.
//
// Older versions named the replaced folder ".bundle-replaced-" and six
// letters or digits, without a lock. A folder of that name whose journal
// records a swap is undone as well, and then removed only when the undo left
// it empty; any other folder of that name (one of the user's, say) is left
// as it is.

#include <memory>
#include <string>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Files.h"

namespace vorlance::common::profile {

inline constexpr const char* unpacking_folder_role = "unpacking";
inline constexpr const char* staging_folder_role = "staging";
inline constexpr const char* replaced_folder_role = "replaced";

// A folder of an installation, removed with everything in it when the object
// goes unless it is kept, and locked until then.
using InstallationFolder = ScratchEntry;

// Makes a new folder of the role in `folder`, open to its owner alone and
// locked for the life of the object; null when it cannot be made. The
// unpacking folders of earlier installations whose process is gone are
// removed first.
std::unique_ptr<InstallationFolder> make_unpacking_folder(const std::string& folder, const std::string& role);

// Makes a new folder of the role in `folder`, open to its owner alone and
// locked for the life of the object; null when it cannot be made.
std::unique_ptr<InstallationFolder> make_container_folder(const std::string& folder, const std::string& role);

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
