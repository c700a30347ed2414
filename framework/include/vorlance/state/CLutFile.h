#pragma once
// A look state's reference to one camera, film or print profile.
//
// The reference names the profile by `id`; `id_hash` is the FNV-1a 64-bit hash
// of that id, all bits set until it has been computed. The three paths say where
// the profile file lies (storage_dir_path immediately followed by local_path)
// and where its decoded cache goes. Only the resolution of a loaded state
// against the user's own profile storages fills them: the state reader clears
// whatever paths a state file carried, so a file that another program wrote can
// never point the profile readers at a file of its choosing.

#include <concepts>
#include <cstdint>
#include <string>

#include "vorlance/foundation/Hash.h"

namespace vorlance::states {

struct CLutFile {
    std::string id;
    bool is_exist = false;
    bool normalize = true;
    uint64_t id_hash = UINT64_MAX;
    std::string local_path;
    std::string cache_dir_path;
    std::string storage_dir_path;

    CLutFile() = default;
    // A plain copy: the copy keeps the source's id_hash as it is.
    CLutFile(const CLutFile&) = default;

    // Assigns id, is_exist and normalize and recomputes id_hash from the new id,
    // so a kernel that keeps a copy of a reference always holds the hash of its
    // id, even when the source's hash was stale or never computed (a default
    // reference gives 0xcbf29ce484222325, the hash of ""). The paths are copied
    // unless this is a self-assignment.
    CLutFile& operator=(const CLutFile& other);

    // storage_dir_path followed directly by local_path; no separator is added.
    std::string full_path() const { return storage_dir_path + local_path; }

    void set_cache_dir(const std::string& path) { cache_dir_path = path; }
    void set_storage_dir(const std::string& path) { storage_dir_path = path; }
    std::string cache_dir() const { return cache_dir_path; }
    std::string get_id() const { return id; }

    // Takes id and local_path of a profile catalogue record (a camera or a
    // film/print ProfileInfo) and hashes the id; the other fields stay.
    template <class Profile>
    requires requires(const Profile& p) {
        { p.id } -> std::convertible_to<const std::string&>;
        { p.local_path } -> std::convertible_to<const std::string&>;
    }
    void assign_from_profile(const Profile& profile) {
        id_hash = fnv1a64(profile.id);
        id = profile.id;
        local_path = profile.local_path;
    }

    void assign_id_and_path(const std::string& new_id, const std::string& path) {
        id = new_id;
        id_hash = fnv1a64(id);
        local_path = path;
    }
};

}  // namespace vorlance::states
