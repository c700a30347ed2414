#pragma once
// The camera reference tables of the profile service: vendors, models and the
// formats each model offers, with their JSON forms.
//
// Reading: a value that is not an object gives the record at its defaults; a
// key that is absent keeps its default; a key of the wrong type throws the JSON
// library's type error ("type must be string, but is number", "type must be
// array, but is ..."), so no half-read record escapes. Writing puts out every
// key, empty values included.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vorlance::camera {

struct VendorInfo {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;
};

struct ModelInfo {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;
    std::vector<std::string> formats;  // ids of the formats the model offers
    std::string vendor_id;
};

struct FormatInfo {
    std::string id;
    int32_t revision = 1;
    std::string vendor_id;
    std::vector<std::string> types;
    std::string name;
    std::string description;
};

// The three tables in the order the service sent them.
struct References {
    std::vector<VendorInfo> vendors;
    std::vector<ModelInfo> models;
    std::vector<FormatInfo> formats;
};

void from_json(const nlohmann::json& j, VendorInfo& record);
void from_json(const nlohmann::json& j, ModelInfo& record);
// "revision" takes any number or boolean, a fraction cut ("revision": 2.9 reads 2).
void from_json(const nlohmann::json& j, FormatInfo& record);
// The object {"camera_vendors": [...], "camera_models": [...], "camera_formats": [...]};
// each member is walked like a list result (an array, the values of an object,
// nothing for null). A value that is not an object gives three empty lists.
void from_json(const nlohmann::json& j, References& record);

void to_json(nlohmann::json& j, const VendorInfo& record);
void to_json(nlohmann::json& j, const ModelInfo& record);
void to_json(nlohmann::json& j, const FormatInfo& record);

}  // namespace vorlance::camera
