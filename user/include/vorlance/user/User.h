#pragma once
// The user container with its profile folders and its three profile
// databases. Each program makes one for its container id and holds it for its
// whole run; the storages it hands out live as long as it does.
//
// Folders below the container folder (composed only; nothing is created or
// checked): /LUTs/camera, /LUTs/film, /LUTs/print, each with /cache. The
// profile-folder operations with `relative` set return only that part
// ("/LUTs/film"), which the profile fetcher places below other roots and which
// begins every profile's local_path.

#include <initializer_list>
#include <memory>
#include <string>

#include "vorlance/user/UserHolder.h"
#include "vorlance/user/camera/ProfileStorage.h"
#include "vorlance/user/film/ProfileStorage.h"

namespace vorlance::platform {

class User : public UserHolder {
public:
    // Refuses a container id that is not a folder name (validate_container_id);
    // otherwise makes the container and opens its storages.
    static Result<std::shared_ptr<User>> Make(const std::string& container_id, uint32_t flags);

    // Closes to others the profile folders that are there already (LUTs,
    // each kind's folder and its cache), as the container folder is closed,
    // then opens the storages in the order camera, film, print; the flag
    // bits 4 and 8 make the film/print and the camera storages read-only.
    User(const std::string& container_id, uint32_t flags);
    ~User() override = default;

    void open_profile_storages();

    virtual std::string camera_profiles_dir(bool relative) const;
    virtual std::string camera_cache_dir() const;
    virtual std::string film_profiles_dir(bool relative) const;
    virtual std::string film_cache_dir() const;
    virtual std::string print_profiles_dir(bool relative) const;
    virtual std::string print_cache_dir() const;

    // The file of a profile in its kind's profiles folder (absolute, or with
    // `relative` just the part below the container folder, which is the
    // profile's local_path): "<folder>/<FNV-1a 64 of the id in decimal>.mlut"
    // for film and print media, ".clut" for camera profiles.
    std::string film_profile_path(const std::string& id, bool relative) const;
    std::string print_profile_path(const std::string& id, bool relative) const;
    std::string camera_profile_path(const std::string& id, bool relative) const;

    camera::ProfileStorage* camera_storage() const { return camera_profile_storage_.get(); }
    film::ProfileStorage* film_storage() const { return film_profile_storage_.get(); }
    print::ProfileStorage* print_storage() const { return print_profile_storage_.get(); }

private:
    std::string below_container(std::initializer_list<const char*> parts, bool relative) const;

    // Declared so that they are released camera first, then print, then film.
    std::shared_ptr<film::ProfileStorage> film_profile_storage_;
    std::shared_ptr<print::ProfileStorage> print_profile_storage_;
    std::shared_ptr<camera::ProfileStorage> camera_profile_storage_;
};

}  // namespace vorlance::platform
