/*
 * Builds a user on top of the container folder and decides where film, print and camera profiles
 * and their caches lie within it. Construction first closes the existing profile folders to others
 * and then opens the three profile storages on the same container. The path functions share one
 * helper, so the folder layout is put together in a single place.
 */
#include "vorlance/user/User.h"

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"

namespace vorlance::platform {

Result<std::shared_ptr<User>> User::Make(const std::string& container_id, uint32_t flags) {
    // The id is checked before construction because a constructor can't return an error: given a
    // refused id, the holder only logs it and carries on without a folder.
    if (const Error refused = validate_container_id(container_id)) return fail(refused);
    return std::make_shared<User>(container_id, flags);
}

namespace {

// The profile folders hold the user's profiles and their caches: those that
// an older version or another umask left open to others are closed, as the
// container folder is (folders made now are the owner's alone already).
void close_profile_folders(const User& user) {
    // Without a container the paths below would begin at the separator, as in "/LUTs/film", and
    // point outside the user's data.
    if (user.container_dir().empty()) return;
    const std::string folders[] = {
        user.container_dir() + path_separator + "LUTs",
        user.film_profiles_dir(false),
        user.film_cache_dir(),
        user.print_profiles_dir(false),
        user.print_cache_dir(),
        user.camera_profiles_dir(false),
        user.camera_cache_dir(),
    };
    for (const std::string& folder : folders) {
        // A failure is logged and the loop goes on, so one folder that can't be closed doesn't
        // keep the others open or stop construction.
        if (const Error closed = close_to_others(folder)) {
            log_message(true, "UserWin container: %s %s", folder.c_str(), closed.message().c_str());
        }
    }
}

}  // namespace

User::User(const std::string& container_id, uint32_t flags) : UserHolder(container_id, flags) {
    // The base class has already settled the container folder and the flags, which both of these
    // steps read.
    close_profile_folders(*this);
    open_profile_storages();
}

void User::open_profile_storages() {
    const uint32_t bits = flags();
    camera_profile_storage_ = std::make_shared<camera::ProfileStorage>(container_dir(), (bits & camera_read_only) != 0);
    film_profile_storage_ = std::make_shared<film::ProfileStorage>(container_dir(), (bits & film_read_only) != 0);
    // Print storage takes the film bit, so film_read_only governs both film and print.
    print_profile_storage_ = std::make_shared<print::ProfileStorage>(container_dir(), (bits & film_read_only) != 0);
}

// The container folder (or nothing, when relative) followed by each part
// after a separator: {"LUTs", "film"} gives "<container>/LUTs/film".
std::string User::below_container(std::initializer_list<const char*> parts, bool relative) const {
    std::string path = relative ? std::string() : container_dir();
    // Each part brings its own leading separator, so a relative result starts with one: {"LUTs",
    // "film"} gives "/LUTs/film", which can be appended directly to the container folder.
    for (const char* part : parts) path += path_separator + std::string(part);
    return path;
}

std::string User::camera_profiles_dir(bool relative) const {
    return below_container({"LUTs", "camera"}, relative);
}
std::string User::camera_cache_dir() const {
    return below_container({"LUTs", "camera", "cache"}, false);
}
std::string User::film_profiles_dir(bool relative) const {
    return below_container({"LUTs", "film"}, relative);
}
std::string User::film_cache_dir() const {
    return below_container({"LUTs", "film", "cache"}, false);
}
std::string User::print_profiles_dir(bool relative) const {
    return below_container({"LUTs", "print"}, relative);
}
std::string User::print_cache_dir() const {
    return below_container({"LUTs", "print", "cache"}, false);
}

namespace {

std::string profile_file_name(const std::string& id, const char* extension) {
    // Hashing the id gives a name made of decimal digits, so ids with characters such as ":" still
    // work as file names. A hash of 42 with ".mlut" would give "/42.mlut". The name depends on the
    // id alone, so changing the hash would lose track of files already stored.
    return path_separator + std::to_string(fnv1a64(id)) + extension;
}

}  // namespace

std::string User::film_profile_path(const std::string& id, bool relative) const {
    return film_profiles_dir(relative) + profile_file_name(id, ".mlut");
}
std::string User::print_profile_path(const std::string& id, bool relative) const {
    return print_profiles_dir(relative) + profile_file_name(id, ".mlut");
}
std::string User::camera_profile_path(const std::string& id, bool relative) const {
    return camera_profiles_dir(relative) + profile_file_name(id, ".clut");
}

}  // namespace vorlance::platform
