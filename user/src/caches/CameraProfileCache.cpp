#include "vorlance/user/caches/CameraProfileCache.h"

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/clut/CLutInput.h"

namespace vorlance::camera {

namespace {
constexpr const char* cache_name = "Camera Profile Cache";
}

CameraProfile::CameraProfile(const void* command_queue, const StreamSpace& space, int32_t lut_kind)
    : Command(command_queue, default_wait_until_completed.load()), space_(space), lut_kind_(lut_kind) {}

CameraProfile::~CameraProfile() = default;

Error CameraProfile::load(const ClutXmpFile& file) {
    CLutSquareInput square(get_command_queue());
    if (Error error = square.load_from_image(file.lut)) return error;
    transform_ = std::make_shared<CLutTransform>(get_command_queue(), square, CLut::lut_3d, 0, space_, lut_kind_,
                                                 default_wait_until_completed.load(), std::string());
    return ok();
}

std::shared_ptr<CameraProfile> make_camera_profile(const void* command_queue, const StreamSpace& space,
                                                   int32_t lut_kind) {
    return std::make_shared<CameraProfile>(command_queue, space, lut_kind);
}

std::shared_ptr<CameraProfile> CameraProfileCache::get(const void* command_queue, const std::string& path,
                                                       const std::string& cache_dir,
                                                       const std::vector<uint8_t>& lut_key, const StreamSpace& space,
                                                       int32_t lut_kind) {
    if (!profile_cache::file_present(cache_name, path)) return nullptr;
    const auto key = profile_cache_key_t::make(command_queue, path, space, lut_kind);
    return entries_.find_or_build(key, [&]() -> std::shared_ptr<CameraProfile> {
        const auto file = read_clut_xmp(path, lut_key, cache_dir, false);
        if (!file) {
            log_message(true, " **********  %s error: %s", cache_name, file.error().message().c_str());
            return nullptr;
        }
        auto profile = make_camera_profile(command_queue, space, lut_kind);
        if (const Error loaded = profile->load(*file)) {
            log_message(true, " **********  %s error: %s", cache_name, loaded.message().c_str());
            return nullptr;
        }
        return profile;
    });
}

}  // namespace vorlance::camera
