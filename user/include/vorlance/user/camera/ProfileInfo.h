#pragma once
// The catalogue record of one camera profile: what the profile service lists
// for it, and what the camera profile database keeps, MessagePack-encoded, as
// the "data" of the profile's row. It begins with the fields of every
// catalogue record and adds the ids of the camera it belongs to.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "vorlance/user/profile/CatalogueFields.h"

namespace vorlance::camera {

struct ProfileInfo : common::profile::CatalogueFields {
    std::string vendor_id;
    std::string model_id;
    std::string format_id;

    bool operator==(const ProfileInfo&) const = default;
};

// Reads the JSON form: every key is optional and keeps its default when
// absent; keys of another spelling are ignored; a value that is not an object
// gives the defaults. Strings and booleans must be of their JSON kind (null is
// no string). "revision" takes a boolean, an integer (its low 32 bits) or a
// floating value (cut toward zero); "file_size" and "updated_at" take an
// integer (its 64 bits) or a floating value, not a boolean. The first value of
// a wrong kind throws the JSON library's type error 302 ("type must be
// string, but is null"), a floating value that does not fit its field the
// out-of-range error 406.
ProfileInfo camera_profile_from_json(const nlohmann::json& j);

// The JSON form with every key, always: the texts as strings, "revision" and
// "updated_at" as signed and "file_size" as an unsigned integer, the flags as
// booleans. camera_profile_from_json reads it back unchanged.
nlohmann::json camera_profile_to_json(const ProfileInfo& info);

// The same in the JSON library's conversion style, for the profile service's
// list results.
void from_json(const nlohmann::json& j, ProfileInfo& info);
void to_json(nlohmann::json& j, const ProfileInfo& info);

}  // namespace vorlance::camera
