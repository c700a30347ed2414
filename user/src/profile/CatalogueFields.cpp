/*
 * Adds the catalogue fields to an object the caller has begun, leaving its other keys alone;
 * film_profile_to_json builds on this, and read_film_profile reads the same key names, so both
 * must change together.
 */
#include "vorlance/user/profile/CatalogueFields.h"

#include <nlohmann/json.hpp>

namespace vorlance::common::profile {

void write_catalogue_fields(nlohmann::json& j, const CatalogueFields& fields) {
    j["id"] = fields.id;
    j["url"] = fields.url;
    j["file_size"] = fields.file_size;
    j["revision"] = fields.revision;
    j["updated_at"] = fields.updated_at;
    j["local_path"] = fields.local_path;
    j["caption"] = fields.caption;
    j["description"] = fields.description;
    j["author"] = fields.author;
    j["maintainer"] = fields.maintainer;
    j["tags"] = fields.tags;
    j["is_published"] = fields.is_published;
    j["is_photo_enabled"] = fields.is_photo_enabled;
    j["is_video_enabled"] = fields.is_video_enabled;
}

}  // namespace vorlance::common::profile
