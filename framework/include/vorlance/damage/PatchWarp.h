#pragma once
// The perspective warp of damage patches.
//
// A warp matrix is nine floats holding a 3 x 3 perspective transform H column
// by column (w[0] = H00, w[1] = H10, w[2] = H20, w[3] = H01, ...), applied to
// points of the unit square whose vertical axis points up:
//   d = w[2] x + w[5] y + w[8],  x' = (w[0] x + w[3] y + w[6]) / d,
//   y' = (w[1] x + w[4] y + w[7]) / d.
// The patch overlay kernels map patch texels through it; WarpKernel sends a
// whole texture through one ("kernel_warp").

#include <array>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance {

// With warp_enabled, the transform that takes the corners (0, 1), (1, 1),
// (1, 0), (0, 0) of the unit square onto the corners moved inwards by the
// offsets, (o0, 1 - o1), (1 - o2, 1 - o3), (1 - o4, o5), (o6, o7), solved in
// double precision and stored as floats; without it (or when the four moved
// corners admit no transform) the identity.
void make_warp_matrix(const std::array<float, 8>& offsets, std::array<float, 9>& warp, bool warp_enabled);

class WarpKernel : public Kernel {
public:
    static const std::string kernel_name;

    // The matrix is copied to a device buffer of nine floats on the queue.
    WarpKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, const std::array<float, 9>& warp,
               bool wait_until_completed, const std::string& library_path);
    ~WarpKernel() override;

    using Kernel::process;
    // One launch over the destination; nothing without a destination.
    void process() override;
    // Binds the matrix buffer after the two textures.
    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<MemoryHolder> warp_buffer_;
};

}  // namespace vorlance
