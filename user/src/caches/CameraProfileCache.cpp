/*
 * Serves camera profiles ready for the GPU, keyed by command queue, path, stream space and LUT
 * kind. A lookup takes the file's stamp first, then finds the profile or builds it by reading the
 * XMP file and turning its square image into a 3D transform. A failure comes back as a null
 * pointer and is logged through the failure record, which a successful lookup clears for that
 * path.
 */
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

// The transform is replaced only after the image has loaded, so an error leaves transform_ as it
// was.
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
    const auto stamp = profile_cache::present_file(cache_name, path, failures_);
    if (!stamp) return nullptr;
    // cache_dir and lut_key are not part of the key; they matter only when the builder has to read
    // the file.
    const auto key = profile_cache_key_t::make(command_queue, path, space, lut_kind);
    auto failed = [&](const std::string& message) {
        // first() is true once per path, stamp and message, so repeated lookups of an unchanged
        // bad file do not fill the log.
        if (failures_.first(path, stamp, message))
            log_message(true, " **********  %s error: %s", cache_name, message.c_str());
    };
    auto profile = entries_.find_or_build(key, *stamp, [&]() -> std::shared_ptr<CameraProfile> {
        const auto file = read_clut_xmp(path, lut_key, cache_dir, false);
        if (!file) {
            failed(file.error().message());
            return nullptr;
        }
        auto made = make_camera_profile(command_queue, space, lut_kind);
        if (const Error loaded = made->load(*file)) {
            failed(loaded.message());
            return nullptr;
        }
        return made;
    });
    if (profile) failures_.loaded(path);
    return profile;
}

}  // namespace vorlance::camera
