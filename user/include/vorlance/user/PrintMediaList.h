#pragma once
// The print media a print can be made on: three built-in media that need no
// profile file and, between the second and the third, the print-media
// profiles installed in the user's print profile database. Choosing a medium
// also sets three switches of the look state (paper compensation of the film,
// normalisation of the film profile, Cineon print space).
//
// The list is process-wide, made with the built-ins on first use. A
// synchronisation rebuilds it in place, so the programs synchronise during
// start-up, before anything reads it.

#include <cstdint>
#include <string>
#include <vector>

#include "vorlance/user/film/ProfileInfo.h"

namespace vorlance::platform {
class User;
}

namespace vorlance::print {

struct PrintMediaItem {
    std::string id;
    std::string caption;
    // Built-in entries: a file below the installation's built-in transform
    // folder (its full path once admitted); installed profiles: the record's
    // local_path below the container folder.
    std::string file_path;
    uint64_t id_hash = 0;  // FNV-1a 64 of id
    bool is_builtin = false;
    bool compensate_paper = false;    // given to film.compensate_paper
    bool normalize = false;           // given to film.profile.normalize
    bool cineon_print_space = false;  // given to print_options.cineon_print_space
    bool relative_to_container = false;

    bool operator==(const PrintMediaItem&) const = default;
};

// The process-wide list, with the built-ins on first use.
std::vector<PrintMediaItem>& print_media_list();

// Empties the list and appends the built-in entries that qualify: one that
// names a file only when the file below
// <installation_path>/Contents/Resources/mlut can be read (the three built-ins
// of this version name none).
void fill_print_media_list(std::vector<PrintMediaItem>& list);

// Puts the entry of an installed print profile in front of the list's last
// entry (at the end of an empty list). A record whose local_path does not stay
// inside the container is left out and logged.
void add_print_media_item(std::vector<PrintMediaItem>& list, const common::profile::ProfileInfo& record);

// Rebuilds print_media_list from the built-ins and the installed print
// profiles of the container, in the storage's order: "linear",
// "cineon:film-log", the installed ones, "kodak:endura-glossy:paper". When the
// storage lists no profile, the list stays as it is; a profile whose record
// cannot be read is left out.
void sync_print_media_list(platform::User& user);

}  // namespace vorlance::print
