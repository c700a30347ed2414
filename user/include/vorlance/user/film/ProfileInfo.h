#pragma once
// The catalogue record of one film or print-media profile: what the profile
// service lists, what the film and print profile databases keep as the
// MessagePack form of its JSON object (the "data" of a row), and what their
// lookups hand back.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "vorlance/user/profile/CatalogueFields.h"

namespace vorlance::common::profile {

// The database keeps the low 16 bits of the revision.
struct ProfileInfo : CatalogueFields {
    struct Exports {
        uint32_t count = 0;
        uint32_t files = 0;
        bool operator==(const Exports&) const = default;
    };

    uint32_t download_count = 0;
    int64_t datetime = 0;
    uint32_t ISO_index = 0;
    // The expand blending mode and its impact; a negative mode means "not yet
    // known", and the storage then fills both from the profile file.
    int32_t expand_mode = -1;
    float expand_impact = 0.f;
    int32_t color_type = 0;
    int32_t film_type = 0;
    Exports exports;

    bool operator==(const ProfileInfo&) const = default;
};

// Builds a default record and reads the JSON value into it.
ProfileInfo film_profile_from_json(const nlohmann::json& j);

// Reads a JSON object into an existing record. "id", "author", "caption",
// "maintainer", "revision", "url", "file_size" and "datetime" must be present
// (else the JSON library's out-of-range error 403 "key 'id' not found"; a value
// that is not an object gives its type error 304). Every other key is assigned
// when present and otherwise leaves its field as it was, except "local_path",
// which is emptied when absent. "exports" is read with its "count" and
// "files", a missing member of it giving 0.
//
// Kinds: strings and booleans must be of their JSON kind; revision,
// expand_mode, download_count, ISO_index, expand_impact and the exports
// counters take any number (a floating value cut toward zero for the integer
// fields) and a boolean as 0 or 1; file_size, updated_at, datetime,
// color_type and film_type take any number but no boolean. A wrong kind throws
// the type error 302 ("type must be number, but is boolean"), a floating value
// that does not fit its field the out-of-range error 406.
void read_film_profile(const nlohmann::json& j, ProfileInfo& info);

// The JSON object with every key, always (the JSON library orders them by
// their bytes, so "ISO_index" comes first), each of its kind: unsigned
// integers for file_size, download_count, ISO_index and the exports counters,
// signed integers for the others, a floating value for expand_impact.
nlohmann::json film_profile_to_json(const ProfileInfo& info);

// The same in the JSON library's conversion style (json.get<ProfileInfo>(),
// lists of records), for the profile service's list results.
void from_json(const nlohmann::json& j, ProfileInfo& info);
void to_json(nlohmann::json& j, const ProfileInfo& info);

}  // namespace vorlance::common::profile
