#pragma once
// The fields every profile catalogue record begins with, film, print media and
// camera alike: what the profile service says of a profile file and where it
// was installed.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace vorlance::common::profile {

struct CatalogueFields {
    std::string id;  // its FNV-1a 64-bit hash keys the database rows
    std::string url;
    uint64_t file_size = 0;
    int32_t revision = 0;
    int64_t updated_at = 0;  // as the profile service counts it
    // The installed file below the user container folder, appended to the
    // folder as it stands ("/LUTs/film/<hash>.mlut").
    std::string local_path;
    std::string caption;
    std::string description;
    std::string author;
    std::string maintainer;
    std::string tags;
    bool is_published = false;
    bool is_photo_enabled = true;
    bool is_video_enabled = true;

    bool operator==(const CatalogueFields&) const = default;
};

// Sets the key of every field in the JSON object (texts as strings, the counts
// as integers, "file_size" unsigned, the flags as booleans); the records add
// their own.
void write_catalogue_fields(nlohmann::json& j, const CatalogueFields& fields);

}  // namespace vorlance::common::profile
