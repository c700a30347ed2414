#pragma once
// The camera reference tables: vendors, models and the formats each model
// offers. The profile service hands them out, the camera profile database
// keeps them (each row's "data" is the MessagePack form of the record's JSON
// object) and the published flags of its rows follow the camera profiles
// installed.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace vorlance::camera {

// One camera maker.
struct VendorInfo {
    std::string id;
    std::string name;
    std::string caption;  // the display name
    std::string description;

    bool operator==(const VendorInfo&) const = default;
};

// One camera model of a maker.
struct ModelInfo {
    std::string id;
    std::string name;
    std::string caption;  // the display name
    std::string description;
    std::vector<std::string> formats;  // ids of the formats the model offers
    std::string vendor_id;

    bool operator==(const ModelInfo&) const = default;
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

// Every key, empty values included: texts as strings, lists as arrays of
// strings, "revision" as an integer. (The profile service's form is read by
// the service client, network/CameraReferences.h.)
void to_json(nlohmann::json& j, const VendorInfo& record);
void to_json(nlohmann::json& j, const ModelInfo& record);
void to_json(nlohmann::json& j, const FormatInfo& record);

}  // namespace vorlance::camera
