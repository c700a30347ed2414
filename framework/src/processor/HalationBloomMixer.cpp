/*
 * Renders halation and bloom from the same source into two textures of its own, then mixes them in
 * a final kernel. update() splits the state: the sub-kernels get fixed mask modes, while the
 * caller's modes go to the mixing kernel through setup(). process() sizes the textures, runs the
 * enabled glows and ends with the base class's process(), which needs their results.
 */
#include "vorlance/processor/HalationBloomMixer.h"

#include "../image/ImageKernelSupport.h"
#include "vorlance/framework/shaders/shared/HalationBloomMixerParams"
#include "vorlance/gpu/Settings.h"
#include "vorlance/processor/FilmBloomKernel.h"
#include "vorlance/processor/HalationKernel.h"

namespace vorlance::processor {

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_halation_bloom_mixer", source, destination, wait_until_completed, library_path) {
    update(state);
}

HalationBloomMixer::~HalationBloomMixer() = default;

void HalationBloomMixer::update(const State& state) {
    state_ = state;
    bloom_mask_mode_ = state.bloom_options.mask_view.mode;
    halation_mask_mode_ = state.halation_options.mask_view.mode;
    // The sub-kernels are fed from state_, so they see these fixed modes whatever view the caller
    // asked for. The requested modes survive only in the two members above.
    state_.bloom_options.mask_view.mode = true;
    state_.halation_options.mask_view.mode = false;
}

void HalationBloomMixer::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    gate_mask_ = mask;
}

void HalationBloomMixer::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
}

void HalationBloomMixer::setup(CommandEncoder& encoder) {
    // Both textures are bound even when a glow is off; the enabled flags tell the kernel which
    // ones count.
    encoder.set(bloom_, VRLN_HalationBloomMixer_bloom_source);
    encoder.set(halation_, VRLN_HalationBloomMixer_halation_source);
    encoder.set(state_.bloom_options.enabled, VRLN_HalationBloomMixer_bloom_enabled);
    encoder.set(state_.halation_options.enabled, VRLN_HalationBloomMixer_halation_enabled);
    encoder.set(bloom_mask_mode_, VRLN_HalationBloomMixer_bloom_mask_mode);
    encoder.set(halation_mask_mode_, VRLN_HalationBloomMixer_halation_mask_mode);
}

void HalationBloomMixer::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // Comes before the source is dereferenced for its description.
    image_support::require_textures(*this);
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();

    TextureDesc desc = source->get_desc();
    desc.pixel_format = working_pixel_format.load();
    // A glow that is off leaves its texture as it was: the mix does not read it.
    auto keep = [&](std::shared_ptr<TextureHolder>& texture) {
        // Reused while the description is equal, so a change of frame size or of the working
        // format makes a new texture.
        if (texture && texture->get_desc() == desc) return;
        // Dropping the old texture first lets its memory go before the new one is allocated.
        texture.reset();
        texture = TextureHolder::Make(queue, desc);
    };
    keep(bloom_);
    keep(halation_);
    if (state_.halation_options.enabled) {
        // Built on first use, without textures: process() below is handed them on each run.
        if (!halation_kernel_)
            halation_kernel_ = std::make_shared<HalationKernel>(queue, state_.halation_options, nullptr, nullptr, wait,
                                                                get_library_path());
        halation_kernel_->update(state_.halation_options);
        // Both masks are passed on at each run, null included, so a mask taken off the mixer is
        // taken off the sub-kernel too.
        halation_kernel_->Kernel::set_mask(Kernel::get_mask());
        halation_kernel_->set_overscan_mask(gate_mask_);
        halation_kernel_->process(source, halation_);
    }
    // Bloom reads the source, not the halation result, so neither glow depends on the other.
    if (state_.bloom_options.enabled) {
        if (!bloom_kernel_)
            bloom_kernel_ = std::make_shared<FilmBloomKernel>(queue, state_.bloom_options, nullptr, nullptr, wait,
                                                              get_library_path());
        bloom_kernel_->update(state_.bloom_options);
        bloom_kernel_->Kernel::set_mask(Kernel::get_mask());
        bloom_kernel_->set_overscan_mask(gate_mask_);
        bloom_kernel_->process(source, bloom_);
    }
    Kernel::process();
}

}  // namespace vorlance::processor
