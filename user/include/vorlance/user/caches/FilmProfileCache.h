#pragma once
// The film and print-media profiles of the process as GPU LUTs. A profile file
// holds up to three square 2D LUT images, the stock under-exposed, normally
// exposed and over-exposed (MlutXmpFile.h); the film profile kernels need them
// as 3D LUTs on their own command queue. FilmProfileCache reads, deciphers,
// uploads and converts each profile once per key (ProfileCache.h: the file,
// the input colour space, the queue and the LUT type) and hands the same
// FilmProfile to every kernel that asks for it. The negative-film and the
// print-media kernels share one cache.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/clut/CLut.h"
#include "vorlance/gpu/clut/CLutTransform.h"
#include "vorlance/processor/ProfileLuts.h"
#include "vorlance/user/caches/ProfileCache.h"
#include "vorlance/user/film/MlutXmpFile.h"

namespace vorlance::film {

// The converted LUTs of one profile, bound to the command queue they were made
// for (with the process-wide default wait flag). Slot i holds the LUT of
// payload i of the profile file (0 under, 1 normal, 2 over); a slot stays
// empty when the profile has no payload i. Filled once by load_luts and only
// read afterwards.
class FilmProfile : public Command, public processor::ProfileLuts {
public:
    static constexpr std::size_t slot_count = 4;

    FilmProfile(const void* command_queue, CLut::Type target_type, const StreamSpace& space, int32_t lut_type);
    // Releases the slots from the last to the first, then the space.
    ~FilmProfile() override;

    // For each payload of the record in order (at most slot_count; a profile
    // file gives at most three): decodes the image into a square 2D LUT on this
    // profile's queue and converts it into a LUT of the target type and the
    // same size in the payload's slot. The first image that does not decode
    // into a square LUT (an empty payload included) returns the image loader's
    // Error; the slots filled before it stay filled. GPU failures throw.
    Error load_luts(const MlutXmpFile& file);

    // Slot `index` (0 .. slot_count - 1; std::out_of_range beyond), possibly empty.
    const std::shared_ptr<CLutTransform>& transform_slot(std::size_t index) const { return transforms_.at(index); }
    // Whether slots 0, 1 and 2 all hold a LUT: what the film profile kernels need.
    bool has_exposure_luts() const;
    // Slot `slot` as the film profile stages ask for it; empty past the last.
    std::shared_ptr<CLutTransform> lut(std::size_t slot) const override;

    const StreamSpace& get_space() const { return space_; }
    int32_t get_lut_type() const { return lut_type_; }
    CLut::Type get_target_type() const { return target_type_; }

private:
    StreamSpace space_;
    int32_t lut_type_;
    // Declared after the space, so destroyed before it, the last slot first.
    std::array<std::shared_ptr<CLutTransform>, slot_count> transforms_;
    CLut::Type target_type_;
};

std::shared_ptr<FilmProfile> make_film_profile(const void* command_queue, CLut::Type target_type,
                                               const StreamSpace& space, int32_t lut_type);

class FilmProfileCache {
public:
    // The profile of the file at `path` for this queue, space and LUT type,
    // read with `key` through its cache set in `cache_dir` on first use and
    // converted into 3D LUTs, and read again when the file's size or
    // modification time has changed since. Empty for an empty path (nothing
    // logged), for a path where no file is (also when the profile is cached),
    // and for a profile that cannot be read or one of whose LUT images cannot
    // be loaded (nothing is cached, so the next call tries again); each
    // failure is logged once for its path and reason, until the path's
    // profile is had again. A profile with fewer than three LUTs is cached
    // like any other. GPU exceptions pass to the caller, with nothing cached.
    std::shared_ptr<FilmProfile> get(const void* command_queue, const std::string& path, const std::string& cache_dir,
                                     const std::vector<uint8_t>& key, const StreamSpace& space, int32_t lut_type);

    // The number of profiles held.
    std::size_t size() const { return entries_.size(); }

private:
    ProfileCacheEntries<FilmProfile> entries_;
    profile_cache::LookupFailures failures_;
};

}  // namespace vorlance::film
