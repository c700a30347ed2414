#pragma once
// What the profile stages need of the profiles: their LUTs on the stage's
// command queue. The profile files, their deciphering and the caches that
// keep the uploaded LUTs belong to the user layer, which implements
// ProfileLutSource and defines profile_lut_source(); a program that runs the
// profile stages links it (vorlance_profile_caches), so a program that lacks
// it fails to link rather than render without profiles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/clut/CLutTransform.h"

namespace vorlance::processor {

// The LUTs of one profile, built for one command queue, input space and LUT
// kind, and only read afterwards. A film or print-media profile holds its
// stock under-exposed, normally exposed and over-exposed LUT in slots 0, 1
// and 2; a camera profile its one LUT in slot 0.
class ProfileLuts {
public:
    virtual ~ProfileLuts() = default;
    // The LUT in `slot`; empty when the profile has none there (any slot
    // past the profile's last included).
    virtual std::shared_ptr<CLutTransform> lut(std::size_t slot) const = 0;
};

// Where a profile stage asks for the LUTs of the profile file at `path`, read
// with the profile LUT key `key` through its cache set in `cache_dir`, for
// this queue, input space and LUT kind. Empty when there is no profile to be
// had (an empty path, no file, a file that cannot be read): the source logs
// why, and the stage copies its source unchanged. GPU exceptions pass to the
// caller.
class ProfileLutSource {
public:
    virtual ~ProfileLutSource() = default;
    virtual std::shared_ptr<const ProfileLuts> film_luts(const void* command_queue, const std::string& path,
                                                         const std::string& cache_dir, const std::vector<uint8_t>& key,
                                                         const StreamSpace& space, int32_t lut_kind) = 0;
    virtual std::shared_ptr<const ProfileLuts> camera_luts(const void* command_queue, const std::string& path,
                                                           const std::string& cache_dir,
                                                           const std::vector<uint8_t>& key, const StreamSpace& space,
                                                           int32_t lut_kind) = 0;
};

// The process's source, made on first use and shared by every profile stage
// (the negative-film and the print-media passes share its film profiles).
ProfileLutSource& profile_lut_source();

}  // namespace vorlance::processor
