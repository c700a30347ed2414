#pragma once
// The camera profiles of the process as GPU LUTs. A camera profile file holds
// one square 2D LUT image (ClutXmpFile.h); the camera profile kernel needs it
// as a 3D LUT on its own command queue. CameraProfileCache reads, deciphers,
// uploads and converts each profile once per key (ProfileCache.h: the file,
// the input colour space, the queue and the LUT kind) and hands the same
// CameraProfile to every kernel that asks for it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/clut/CLutTransform.h"
#include "vorlance/processor/ProfileLuts.h"
#include "vorlance/user/caches/ProfileCache.h"
#include "vorlance/user/camera/ClutXmpFile.h"

namespace vorlance::camera {

// The finished 3D LUT of one camera profile, bound to the command queue it
// was made for (with the process-wide default wait flag). Built once by load
// and only read afterwards.
class CameraProfile : public Command, public processor::ProfileLuts {
public:
    CameraProfile(const void* command_queue, const StreamSpace& space, int32_t lut_kind);
    ~CameraProfile() override;

    // Decodes the file's LUT image into a square 2D LUT on this profile's
    // queue and converts it into a 3D LUT of the same size. An image that does
    // not decode into a square LUT (an empty payload included) returns the
    // image loader's Error and leaves the profile without a transform; GPU
    // failures throw.
    Error load(const ClutXmpFile& file);

    // The 3D LUT; empty until load succeeded.
    const std::shared_ptr<CLutTransform>& transform_slot() const { return transform_; }
    // The 3D LUT in slot 0, as the camera profile stage asks for it.
    std::shared_ptr<CLutTransform> lut(std::size_t slot) const override { return slot == 0 ? transform_ : nullptr; }
    const StreamSpace& get_space() const { return space_; }
    int32_t get_lut_kind() const { return lut_kind_; }

private:
    StreamSpace space_;
    int32_t lut_kind_;
    std::shared_ptr<CLutTransform> transform_;
};

std::shared_ptr<CameraProfile> make_camera_profile(const void* command_queue, const StreamSpace& space,
                                                   int32_t lut_kind);

class CameraProfileCache {
public:
    // The profile of the file at `path` for this queue, space and kind, read
    // with `lut_key` through its cache set in `cache_dir` on first use, and
    // read again when the file's size or modification time has changed since.
    // Empty for an empty path (nothing logged), for a path where no file is
    // (also when the profile is cached), and for a profile that cannot be read
    // or whose LUT image cannot be loaded (nothing is cached, so the next call
    // tries again); each failure is logged once for its path and reason,
    // until the path's profile is had again. GPU exceptions pass to the
    // caller, with nothing cached.
    std::shared_ptr<CameraProfile> get(const void* command_queue, const std::string& path, const std::string& cache_dir,
                                       const std::vector<uint8_t>& lut_key, const StreamSpace& space, int32_t lut_kind);

    // The number of profiles held.
    std::size_t size() const { return entries_.size(); }

private:
    ProfileCacheEntries<CameraProfile> entries_;
    profile_cache::LookupFailures failures_;
};

}  // namespace vorlance::camera
