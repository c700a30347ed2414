#pragma once
// The camera reference tables as the profile service sends them.
//
// Reading: a value that is not an object gives the record at its defaults; a
// key that is absent keeps its default; a key of the wrong type throws the JSON
// library's type error ("type must be string, but is number", "type must be
// array, but is ..."), so no half-read record escapes. The records and their
// written form are those of the camera profile database (user/camera/References.h).

#include <nlohmann/json.hpp>

#include "vorlance/user/camera/References.h"

namespace vorlance::camera {

void from_json(const nlohmann::json& j, VendorInfo& record);
void from_json(const nlohmann::json& j, ModelInfo& record);
// "revision" takes any number or boolean, a fraction cut ("revision": 2.9 reads 2).
void from_json(const nlohmann::json& j, FormatInfo& record);
// The object {"camera_vendors": [...], "camera_models": [...], "camera_formats": [...]};
// each member is walked like a list result (an array, the values of an object,
// nothing for null). A value that is not an object gives three empty lists.
void from_json(const nlohmann::json& j, References& record);

}  // namespace vorlance::camera
