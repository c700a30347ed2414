/*
 * Adds grain in two passes over the same destination texture. process() first hands source and
 * destination to impl::soften_for_grain with the radius from blur_radius(), then launches its own
 * kernel with the destination bound as both input and output. The softening therefore has to come
 * first, since the grain pass never binds the source. update() changes the settings that both
 * passes read, so a new state counts from the next process() on.
 */
#include "vorlance/processor/ScanGrainKernel.h"

#include <algorithm>
#include <cmath>

#include "GrainSoftening.h"
#include "vorlance/framework/shaders/shared/ScanGrainParams"
#include "vorlance/processor/RandomEngine.h"

namespace vorlance::processor {

const std::string ScanGrainKernel::kernel_name = "kernel_scan_grain";

ScanGrainKernel::ScanGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), settings_(state) {}

ScanGrainKernel::~ScanGrainKernel() = default;

void ScanGrainKernel::update(const State& state) {
    settings_.update(state);
}

// The radius grows with the grain amount, the resolution factor and the relative scale, and
// shrinks as the canvas ratio f rises. The inner max keeps a negative resolution factor from
// giving a negative radius, and the outer min caps the result at max_grain_softening_radius.
float ScanGrainKernel::blur_radius() const {
    const auto& destination = get_destination();
    if (!destination) return 0.0f;
    const states::Grain& grain = settings_.state.grain_options;
    const float f = settings_.canvas_ratio(*destination);
    return std::min(grain_response(grain.amount) * 1.87f *
                        std::max(0.0f, grain.resolution_factor.mapped() * relative_level(grain.scale) / f),
                    max_grain_softening_radius);
}

float ScanGrainKernel::device_scale() const {
    const auto& destination = get_destination();
    if (!destination) return 0.0f;
    // Measured against a 1920 x 1080 frame: a 3840 x 2160 destination gives 2 on both axes, and
    // with s at 2 the result is 4.8 times the relative level.
    const float s = impl::larger_ratio(static_cast<float>(destination->get_width()) / 1920.0f,
                                       static_cast<float>(destination->get_height()) / 1080.0f);
    return relative_level(settings_.state.grain_options.scale) * 2.4f * s;
}

void ScanGrainKernel::bind(CommandEncoder& encoder) const {
    const states::Grain& grain = settings_.state.grain_options;
    encoder.set(device_scale(), VRLN_ScanGrain_scale);
    // The overall amount is halved after its response curve; the three tonal amounts below go in
    // at full response.
    encoder.set(grain_response(grain.amount) * 0.5f, VRLN_ScanGrain_amount);
    encoder.set(grain_response(grain.shadows), VRLN_ScanGrain_shadows);
    encoder.set(grain_response(grain.midtones), VRLN_ScanGrain_midtones);
    encoder.set(grain_response(grain.highlights), VRLN_ScanGrain_highlights);
    encoder.set(settings_.options.cluster_size, VRLN_ScanGrain_cluster_size);
    encoder.set(settings_.options.colored, VRLN_ScanGrain_colored);
    encoder.set(settings_.options.color, VRLN_ScanGrain_color);
    encoder.set(settings_.options.rotation, VRLN_ScanGrain_rotation);
    encoder.set(scan_grain_random_engine().timer(), VRLN_ScanGrain_timer);
}

void ScanGrainKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // Tested before the softening, so a missing texture means that neither pass runs and the
    // destination stays as it was.
    if (!source || !destination) return;
    impl::soften_for_grain(*this, settings_.state.grain_options.resolution_type, std::max(0.0f, blur_radius()), source,
                           destination);
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        // Read and written in place: each texel reads only itself.
        encoder.set(destination, VRLN_ScanGrain_input);
        encoder.set(destination, VRLN_ScanGrain_output);
        bind(encoder);
        return {destination->get_width(), destination->get_height(), 1};
    });
}

}  // namespace vorlance::processor
