// The profile stages' LUTs come from the two process-wide profile caches.

#include "vorlance/processor/ProfileLuts.h"
#include "vorlance/user/caches/CameraProfileCache.h"
#include "vorlance/user/caches/FilmProfileCache.h"

namespace vorlance::processor {

namespace {

// Passes each request to the film or the camera cache and hands the result out as the read-only
// base type. Each cache has its own entries and failure record, so a path used for both kinds is
// loaded and reported separately. A null result from a cache is passed on unchanged.
class CachedProfileLuts final : public ProfileLutSource {
public:
    std::shared_ptr<const ProfileLuts> film_luts(const void* command_queue, const std::string& path,
                                                 const std::string& cache_dir, const std::vector<uint8_t>& key,
                                                 const StreamSpace& space, int32_t lut_kind) override {
        return film_.get(command_queue, path, cache_dir, key, space, lut_kind);
    }
    std::shared_ptr<const ProfileLuts> camera_luts(const void* command_queue, const std::string& path,
                                                   const std::string& cache_dir, const std::vector<uint8_t>& key,
                                                   const StreamSpace& space, int32_t lut_kind) override {
        return camera_.get(command_queue, path, cache_dir, key, space, lut_kind);
    }

private:
    film::FilmProfileCache film_;
    camera::CameraProfileCache camera_;
};

}  // namespace

// The local static is built on the first call, once even if threads race, and the same two caches
// then serve every caller.
ProfileLutSource& profile_lut_source() {
    static CachedProfileLuts source;
    return source;
}

}  // namespace vorlance::processor
