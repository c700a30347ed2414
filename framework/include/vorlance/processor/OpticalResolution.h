#pragma once
// The softness of a lens and an emulsion of limited resolution: a separable
// convolution of each colour channel with piecewise quadratic weights
// (make_quadratic_weights) of the channel's own radius. The grain passes use
// it as their optical pre-blur.
//
//   OpticalResolution(queue, grain, grain, {1.5f, 1.2f, 1.0f, 0.0f}, {}, 0, false, "").process();

#include <any>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlance/image/UnaryKernel.h"

namespace vorlance::processor {

// The radius of each channel, red, green, blue, alpha; 0 leaves the channel
// unchanged. The user data of the convolution.
struct DeresolutionOptions {
    std::array<float, 4> radius{};
};

class OpticalResolution : public UnaryKernel {
public:
    // edge_mode: the VRLN_EdgeMode of both passes (the grain passes give 0).
    OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                      const ChannelsTransform& transform, int edge_mode, bool wait_until_completed,
                      const std::string& library_path);
    // Without textures, to be run with process(source, destination).
    OpticalResolution(const void* command_queue, const std::array<float, 4>& radius, const ChannelsTransform& transform,
                      int edge_mode, bool wait_until_completed, const std::string& library_path);
    // The radii (r, r, r, 0): the colours alike, alpha passed through.
    OpticalResolution(const void* command_queue, float radius, const ChannelsTransform& transform, int edge_mode,
                      bool wait_until_completed, const std::string& library_path);
    ~OpticalResolution() override;

    // The weights of both directions: the quadratic weights of channel i's
    // radius, one texel apart. Without user data it gives none (the channel is
    // copied); user data of another type throws std::bad_any_cast, a channel
    // above 3 std::out_of_range.
    static float weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data);
};

}  // namespace vorlance::processor
