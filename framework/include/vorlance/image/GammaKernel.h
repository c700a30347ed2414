#pragma once
// The gamma curve of a stream colour space (VRLN_GammaParameters: a straight
// toe below a break, a power above it) on red, green and blue of a picture,
// forward (linear light to the curve's encoding, as the stream transform's
// forward stage) or inverse. Alpha is kept.
//
//   VRLN_GammaParameters srgb = {1, 1 / 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f};
//   GammaKernel(queue, srgb, VRLN_Forward, linear, encoded, false, "").process();

#include <memory>
#include <string>

#include "vorlance/gpu/Channels.h"  // VRLN_TransformDirection
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/kernels/shared/stream_space"

namespace vorlance {

class GammaKernel : public Kernel {
public:
    // direction: VRLN_Forward (0), VRLN_Inverse (1) or VRLN_None (2), which
    // like a curve whose enabled is 0 passes the colour unchanged; another
    // value throws std::invalid_argument. Source and destination may be one
    // texture, and of different sizes (the source is then read bilinearly
    // for each destination texel).
    GammaKernel(const void* command_queue, const VRLN_GammaParameters& gamma, int direction,
                const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                bool wait_until_completed, const std::string& library_path);
    ~GammaKernel() override;

    const VRLN_GammaParameters& get_gamma() const { return gamma_; }
    int get_direction() const { return direction_; }

    void setup(CommandEncoder& encoder) override;

private:
    VRLN_GammaParameters gamma_;
    int direction_;
};

}  // namespace vorlance
