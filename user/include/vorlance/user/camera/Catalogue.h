#pragma once
// The camera catalogue of the camera profile database: the makers and the
// models its camera profiles belong to, kept in the tables "vendors" and
// "models" of "camera_profile_1_4.db". Each row holds the record's id and
// name (and a model's vendor id) as columns, whether it is published, when it
// was written, and the whole record as the MessagePack form of its JSON
// object in "data". The profile fetcher writes the rows; the plug-in's camera
// pop-up browses them (ProfileStorage::list_vendors, list_models and
// list_profiles).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "vorlance/user/camera/References.h"

namespace vorlance::camera {

// The catalogue reads the same maker and model records that the reference
// tables are written from.
using VendorRecord = VendorInfo;
using ModelRecord = ModelInfo;

// The JSON forms: objects with the keys "id", "name", "caption",
// "description" (and for a model "formats", an array of strings, and
// "vendor_id"). Reading: a value that is not an object gives the defaults; an
// absent key keeps its default; a present key of the wrong type (not a
// string, "formats" not an array of strings, null included) throws the JSON
// library's type error 302. Writing puts out every key.
VendorRecord camera_vendor_from_json(const nlohmann::json& j);
ModelRecord camera_model_from_json(const nlohmann::json& j);
nlohmann::json camera_vendor_to_json(const VendorRecord& record);
nlohmann::json camera_model_to_json(const ModelRecord& record);

// A row of "vendors" and of "models". Copying a row copies every column.
struct VendorRow {
    std::string id;
    std::string name;
    bool is_published = false;
    int64_t updated_at = 0;  // seconds since 1970
    std::vector<uint8_t> data;

    bool operator==(const VendorRow&) const = default;
};

struct ModelRow {
    std::string id;
    std::string name;
    std::string vendor_id;
    bool is_published = false;
    int64_t updated_at = 0;
    std::vector<uint8_t> data;

    bool operator==(const ModelRow&) const = default;
};

// A new row for a record: its id and name (and vendor id) as columns, the
// current time, the record's MessagePack in "data", not published (the writer
// decides that).
VendorRow camera_vendor_row(const VendorRecord& record);
ModelRow camera_model_row(const ModelRecord& record);

// A new row built, as above, from the record a row's "data" holds: the id and
// name columns come from the stored record, the time is the current one and
// the row is not published. Throws when "data" is not one record
// (profile/MsgpackRecord.h) or a key has the wrong type.
VendorRow camera_vendor_row_from_data(const VendorRow& row);
ModelRow camera_model_row_from_data(const ModelRow& row);

}  // namespace vorlance::camera
