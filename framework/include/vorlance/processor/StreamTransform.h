#pragma once
// The stream transform pass ("kernel_stream_transform_ext"): every pixel
// converted between the encoding of a stream colour space and the pipeline's
// working encoding, through the space's function stages (forward: log, then
// gamma; inverse: the inverse gamma, then the inverse log) and its 3D LUT,
// then blended with the clamped input by an impact. Alpha is kept.
//
// The film stage chains make one for the look state's input space in each
// direction (VRLN_Inverse into the working space, VRLN_Forward out of it) and
// one more over the print log space; a transform keeps its space, direction
// and impact for its whole life and takes no state.
//
// The LUTs live in one process-wide cache, uploaded once per key: the queue,
// the space's id, the direction and the table (its address, its size and its
// channel count), compared field by field. The tables are identified by their
// address: the catalogue's are the program's constant data, alive and
// unchanged until the process ends, and a caller that builds a space over a
// table of its own keeps it so too. Spaces that differ only in what the LUT
// does not depend on (their matrices, their name, their function stages) share
// one upload. A queue's release notice (vorlance/gpu/QueueRelease.h) drops
// its LUTs, so a later queue at the same address uploads its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/clut/CLutInput.h"
#include "vorlance/state/StreamSpace.h"

namespace vorlance::processor {

// The key of one LUT of the stream LUT cache.
struct stream_lut_key_t {
    uintptr_t command_queue = 0;
    std::string space_id;
    int32_t direction = VRLN_None;
    // The values of the table the direction picks, or of the cache's 1 x 1 x 1
    // placeholder when it picks none.
    uintptr_t table = 0;
    uint32_t size = 0;
    uint32_t channels = 0;

    bool operator==(const stream_lut_key_t&) const = default;
    bool operator<(const stream_lut_key_t& other) const;
};

// The LUT group a direction uses: the inverse table for VRLN_Inverse, the
// forward one for VRLN_Forward, each only when its enabled flag is set; none
// (nullptr) otherwise, VRLN_None included.
const states::LutParams* stream_lut_params(const states::StreamSpace& space, VRLN_TransformDirection direction);

stream_lut_key_t stream_lut_key(const void* command_queue, const states::StreamSpace& space,
                                VRLN_TransformDirection direction);

// The cached 3D LUT of the space and direction on the queue, uploaded on the
// first request: the picked table as a size^3 float texture, or a 1 x 1 x 1
// placeholder of zeros when the direction picks none. Empty when the table
// cannot be loaded (no values, a size of 0, entries of other than 4 channels,
// or a failed upload): nothing is cached then, the failure is logged the
// first time for its key, and the next request tries again. Thread-safe: the
// lookup and the upload happen under the cache's mutex, so one key is never
// uploaded twice.
std::shared_ptr<CLutCubeInput> stream_lut_cache_get(const void* command_queue, const states::StreamSpace& space,
                                                    VRLN_TransformDirection direction);

// The number of LUTs the cache holds.
std::size_t stream_lut_cache_count();

class StreamTransform : public Kernel {
public:
    static const std::string kernel_name;

    // Copies the space (its strings and matrices included). The textures may
    // be empty and set before the first process().
    StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const states::StreamSpace& space,
                    VRLN_TransformDirection direction, float impact, bool wait_until_completed,
                    const std::string& library_path);
    ~StreamTransform() override;

    const states::StreamSpace& get_space() const { return space_; }
    VRLN_TransformDirection get_direction() const { return direction_; }
    float get_impact() const { return impact_; }

    // Binds the cached LUT of the direction, the gamma and log groups as bytes,
    // both matrices, the direction, the flags and the impact. The LUT flag is on
    // exactly when the direction's table is bound (for VRLN_Forward only while
    // the space's LUT is not the identity); when its table cannot be loaded the
    // placeholder is bound instead with the flag off, so the function stages
    // still run.
    void setup(CommandEncoder& encoder) override;

private:
    states::StreamSpace space_;
    VRLN_TransformDirection direction_;
    float impact_;
};

}  // namespace vorlance::processor
