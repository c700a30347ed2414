/*
 * Blurs a frame by a radius in texels, by one of two routes. Type 0 runs a UnaryKernel that asks
 * optical_weights() for the weights of each channel and can be kept by the caller between frames;
 * other types build a FastBlur for the one call.
 */
#include "GrainSoftening.h"

#include <any>
#include <array>
#include <optional>
#include <vector>

#include "vorlance/image/FastBlur.h"
#include "vorlance/image/UnaryKernel.h"

namespace vorlance::processor::impl {

namespace {

// The optical resolution's weights: the quadratic weights of the channel's
// radius, taps one texel apart; no weights (a copy) for alpha.
float optical_weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data) {
    weights.clear();
    if (!user_data) return 1.0f;
    // The cast needs exactly the type stored in user_data below, a std::array of four floats;
    // another type would throw std::bad_any_cast.
    const auto& radius = std::any_cast<const std::array<float, 4>&>(*user_data);
    if (channel == 3) return 1.0f;
    make_quadratic_weights(radius.at(static_cast<size_t>(channel)), weights);
    return 1.0f;
}

}  // namespace

void soften_for_grain(const Kernel& owner, int resolution_type, float radius,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      GrainSoftening* kept) {
    if (resolution_type == 0) {
        UnaryKernel::Options options;
        options.row_weights = optical_weights;
        options.column_weights = optical_weights;
        options.user_data = std::array<float, 4>{radius, radius, radius, 0.0f};
        GrainSoftening local;
        // Without a kept softening the local one owns the kernel, which is then dropped on return.
        GrainSoftening& softening = kept ? *kept : local;
        if (!softening.optical) {
            softening.optical = std::make_shared<UnaryKernel>(owner.get_command_queue(), source, destination, options,
                                                              ChannelsTransform{}, owner.get_wait_completed(),
                                                              owner.get_library_path());
        } else {
            // The radius may have changed since the last frame. Queue, wait flag and library path
            // stay those of the call that built the blur, so a kept softening belongs to one owner
            // and queue.
            softening.optical->set_options(options);
        }
        softening.optical->process(source, destination);
        return;
    }
    FastBlur blur(owner.get_command_queue(), source, destination, radius, owner.get_wait_completed(),
                  owner.get_library_path());
    blur.process();
}

}  // namespace vorlance::processor::impl
