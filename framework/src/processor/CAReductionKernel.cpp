/*
 * Corrects a picture with the help of a mask and a saturation average, both prepared at a working
 * size. Each run scales the source into working_, blurs it into blurred_, detects edges into
 * mask_, refines and widens that mask, averages working_ in place, and finally combines source,
 * mask and average into the destination. The two shader kernels read the textures and state
 * through handlers that capture this, so those members must be set before either pass runs.
 */
#include "vorlance/processor/CAReductionKernel.h"

#include <cmath>

#include "WorkingTextures.h"
#include "vorlance/framework/shaders/shared/CAReductionParams"
#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/EdgesDetector.h"
#include "vorlance/image/MorphKernel.h"
#include "vorlance/image/UnaryKernel.h"

namespace vorlance::processor {

CAReductionKernel::CAReductionKernel(const void* command_queue, const states::Input& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : MultiPassKernel(command_queue, source, destination, VRLN_Bilinear, wait_until_completed, library_path),
      state_(state) {
    if (source) {
        const TextureDesc desc = working_texture_desc(source, state_.ca_reduction.basic_size);
        working_ = TextureHolder::Make(command_queue, desc);
        blurred_ = TextureHolder::Make(command_queue, desc);
        mask_ = TextureHolder::Make(command_queue, desc);
    }
    overlay_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source, mask_,
                                        wait_until_completed, library_path);
    reduction_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                          wait_until_completed, library_path);
    // Captures this, not the textures, because process() may replace them between runs; the
    // handler then binds whatever the members hold at that moment. The kernel must therefore stay
    // at the same address while its handlers can run.
    overlay_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
        const auto& ca = state_.ca_reduction;
        encoder.set(mask_, VRLN_CAReductionOverlay_ca_path);
        encoder.set(blurred_, VRLN_CAReductionOverlay_ca_highlights);
        encoder.set(ca.amount.mapped(), VRLN_CAReductionOverlay_ca_reduction);
        encoder.set(ca.details.mapped() * 0.25f, VRLN_CAReductionOverlay_ca_details);
        return {};
    };
    reduction_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(mask_, VRLN_CAReduction_ca_path);
        encoder.set(working_, VRLN_CAReduction_average_text);
        return {};
    };
}

CAReductionKernel::~CAReductionKernel() = default;

void CAReductionKernel::update(const states::Input& state) {
    // Takes effect on the next process(), which derives the working size and the radius from
    // state_ again.
    state_ = state;
}

TextureDesc CAReductionKernel::working_texture_desc(const std::shared_ptr<TextureHolder>& source, float basic_size) {
    if (!source) return working::empty_desc();
    return working::scaled_desc(source->get_desc(), basic_size);
}

void CAReductionKernel::process() {
    const auto [source, destination, queue, wait, library] = begin_run();
    const auto& ca = state_.ca_reduction;

    const TextureDesc desc = working_texture_desc(source, ca.basic_size);
    working::ensure(working_, queue, desc);
    working::ensure(mask_, queue, desc);
    working::ensure(blurred_, queue, desc);
    // The scaling pass writes to working_, not to the caller's destination; that one is kept in
    // the local variable for the last pass.
    Kernel::set_destination(working_);
    working::launch(*this, source, working_);

    // The blur of the highlights in an exposure domain, so that bright light
    // dominates it: red, green and blue as 2^(12.75 v - 1).
    const float radius = ca.details.mapped();
    // By that formula v = 0.5 weighs about 41 and v = 1 about 3444, so a bright texel counts
    // roughly 83 times as much as a middle one. The fourth channel is left out, with zero radius
    // and its transform disabled.
    ChannelsTransform exposure;
    exposure.type = VRLN_log_linear;
    exposure.direction = VRLN_Forward;
    exposure.slope = {12.75f, 12.75f, 12.75f, 0.0f};
    exposure.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    exposure.enabled = {true, true, true, false};
    GaussianBlur(queue, working_, blurred_, {radius, radius, radius, 0.0f}, exposure, VRLN_ADDRESS_CLAMP, 0.001f, wait,
                 library)
        .process();
    EdgesDetector(queue, {1.0f, 2.0f, 3.0f, 4.0f}, working_, mask_, wait, library).process();

    // The overlay reads of M only the texel it writes, so it runs on M in place.
    overlay_->process(working_, mask_);
    DilateKernel(queue, mask_, mask_, 1, 1).process();
    // Half the radius rounded up, plus one: a radius of 5 gives ceil(2.5) + 1 = 4, and a radius of
    // 0 still gives 1. fmax keeps a negative value from reaching the cast to size_t, where it
    // would be undefined.
    const float steps = std::ceil(radius * 0.5f);
    // Overwrites working_, so it has to come after the blur, the edge detection and the overlay,
    // which need the picture before averaging.
    SaturationAverage(queue, working_, working_, static_cast<size_t>(std::fmax(steps, 0.0f)) + 1, 1, wait, library)
        .process();
    reduction_->process(source, destination);

    // The inner kernels hold references of their own, so resetting the members alone would keep
    // the textures alive between runs.
    for (Kernel* kernel : {overlay_.get(), reduction_.get()}) {
        kernel->set_source(nullptr);
        kernel->set_destination(nullptr);
    }
    Kernel::set_destination(nullptr);
    working_.reset();
    mask_.reset();
    blurred_.reset();
}

}  // namespace vorlance::processor
