#pragma once
// One profile entry of the profile service, as the download path uses it. The
// film, print and camera profile records begin with these fields.

#include <cstdint>
#include <string>

namespace vorlance::network {

struct ProfileInfoProtocol {
    std::string id;
    std::string url;         // the profile file's download address, already signed
    uint64_t file_size = 0;  // bytes, as the service announces them
    int32_t revision = 0;
    int64_t updated_at = 0;  // seconds since 1970
    std::string local_path;  // below the container folder; set once the file is downloaded
    std::string caption;
    std::string description;
    std::string author;
    std::string maintainer;
    std::string tags;
    bool is_published = false;
    bool is_photo_enabled = true;
    bool is_video_enabled = true;
};

}  // namespace vorlance::network
