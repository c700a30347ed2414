/*
 * Serves film profiles as sets of GPU transforms, keyed by command queue, path, stream space and
 * LUT type. A lookup stamps the file, then finds the profile or builds it from the XMP file, one
 * transform for each LUT item. A profile is handed out only when its LUTs all loaded; otherwise
 * the caller gets a null pointer and the reason is logged once per state of the file.
 */
#include "vorlance/user/caches/FilmProfileCache.h"

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/clut/CLutInput.h"

namespace vorlance::film {

namespace {
constexpr const char* cache_name = "Film Profile Cache";
}

FilmProfile::FilmProfile(const void* command_queue, CLut::Type target_type, const StreamSpace& space, int32_t lut_type)
    : Command(command_queue, default_wait_until_completed.load()),
      space_(space),
      lut_type_(lut_type),
      target_type_(target_type) {}

FilmProfile::~FilmProfile() = default;

Error FilmProfile::load_luts(const MlutXmpFile& file) {
    // LUT i goes to slot i; items from slot_count on are ignored, and slots without an item are
    // not touched. With two LUTs in a new profile, slots 0 and 1 are set and has_exposure_luts()
    // is false. An error keeps the slots already filled, so get() drops the whole object.
    for (std::size_t i = 0; i < file.luts.size() && i < slot_count; ++i) {
        CLutSquareInput square(get_command_queue());
        if (Error error = square.load_from_image(file.luts[i])) return error;
        transforms_[i] = std::make_shared<CLutTransform>(get_command_queue(), square, target_type_, 0, space_,
                                                         lut_type_, default_wait_until_completed.load(), std::string());
    }
    return ok();
}

bool FilmProfile::has_exposure_luts() const {
    return transforms_[0] && transforms_[1] && transforms_[2];
}

// A slot out of range gives null, just like a slot that was never filled.
std::shared_ptr<CLutTransform> FilmProfile::lut(std::size_t slot) const {
    return slot < slot_count ? transforms_[slot] : nullptr;
}

std::shared_ptr<FilmProfile> make_film_profile(const void* command_queue, CLut::Type target_type,
                                               const StreamSpace& space, int32_t lut_type) {
    return std::make_shared<FilmProfile>(command_queue, target_type, space, lut_type);
}

std::shared_ptr<FilmProfile> FilmProfileCache::get(const void* command_queue, const std::string& path,
                                                   const std::string& cache_dir, const std::vector<uint8_t>& key,
                                                   const StreamSpace& space, int32_t lut_type) {
    const auto stamp = profile_cache::present_file(cache_name, path, failures_);
    if (!stamp) return nullptr;
    const auto cache_key = profile_cache_key_t::make(command_queue, path, space, lut_type);
    auto failed = [&](const std::string& message) {
        if (failures_.first(path, stamp, message))
            log_message(true, " **********  %s error: %s", cache_name, message.c_str());
    };
    auto profile = entries_.find_or_build(cache_key, *stamp, [&]() -> std::shared_ptr<FilmProfile> {
        const auto file = read_mlut_xmp(path, key, cache_dir, false);
        if (!file) {
            failed(file.error().message());
            return nullptr;
        }
        // Written once the file is read but before the LUTs are loaded, so this line alone does
        // not mean the profile is usable. The folder shown is the one passed in, whichever source
        // served the read.
        log_message(false, " **********  %s load: %s: %s from cache dir: %s", cache_name,
                    mlut_profile_id(*file).c_str(), path.c_str(), cache_dir.c_str());
        auto made = make_film_profile(command_queue, CLut::lut_3d, space, lut_type);
        if (const Error loaded = made->load_luts(*file)) {
            failed(loaded.message());
            return nullptr;
        }
        return made;
    });
    if (profile) failures_.loaded(path);
    return profile;
}

}  // namespace vorlance::film
