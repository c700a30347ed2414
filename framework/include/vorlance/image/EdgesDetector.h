#pragma once
// A luminance gradient mask: the source pre-blurred by a fast blur whose
// radius follows the detail, the squared horizontal and vertical luma
// differences at a sample distance times a strength, blurred again by the
// smoothing radius and resampled into the destination. Red holds the
// horizontal gradient, green the vertical, blue their product thresholded at
// 0.02, alpha the raw product; all clamped to 0 .. 1 after a tripling.

#include <array>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"

namespace vorlance {

class EdgesDetector : public Kernel {
public:
    struct Parameters {
        float detail = 0.0f;            // 1: pre-blur radius 1; 0: radius 16
        float smoothing_radius = 0.0f;  // the post-blur, in texels
        float sample_distance = 0.0f;   // between the luma samples, in source texels
        float strength = 0.0f;
    };

    EdgesDetector(const void* command_queue, const Parameters& parameters, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
    ~EdgesDetector() override;

    const Parameters& get_parameters() const { return parameters_; }

    using Kernel::process;
    // Source and destination may be one texture. Without a source or a
    // destination it throws std::runtime_error.
    void process() override;

private:
    Parameters parameters_;
};

}  // namespace vorlance
