/*
 * Adds a bloom glow to an image, doing the costly work on a scaled copy. The object is itself the
 * resampling kernel that makes this copy, so the base class's destination is a working texture and
 * the caller's destination is kept apart in output_. From the copy come an edge map and the
 * extracted light; these are merged, blurred and blended with the source into output_. The working
 * textures last for one call to process.
 */
#include "vorlance/processor/FilmBloomKernel.h"

#include "../image/ImageKernelSupport.h"
#include "WorkingTextures.h"
#include "vorlance/framework/shaders/shared/FilmBloomParams"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/EdgesDetector.h"
#include "vorlance/image/FastBlur.h"

namespace vorlance::processor {

const std::string FilmBloomKernel::mask_blender_name = "kernel_glowMaskBlender";
const std::string FilmBloomKernel::blender_name = "kernel_glowBlender";

FilmBloomKernel::FilmBloomKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, VRLN_BoxAverage, default_wait_until_completed.load(),
                     std::string()),
      state_(state),
      output_(destination) {
    // The two blending kernels start without textures; process supplies them for each run and
    // clears them afterwards.
    mask_blender_ = std::make_shared<Kernel>(command_queue, mask_blender_name, nullptr, nullptr, wait_until_completed,
                                             library_path);
    blender_ =
        std::make_shared<Kernel>(command_queue, blender_name, nullptr, nullptr, wait_until_completed, library_path);
    mask_blender_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(edges_, VRLN_GlowMaskBlender_mask);
        return {};
    };
    blender_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
        const auto& b = state_.bloom_options;
        // The blend needs the original source beside the blurred light, which arrives as the
        // kernel's normal input.
        encoder.set(get_source(), VRLN_GlowBlender_source);
        encoder.set(emission_, VRLN_GlowBlender_mask);
        encoder.set(b.mask_view.mode, VRLN_GlowBlender_mode);
        encoder.set(b.lights_mask_level.mapped(), VRLN_GlowBlender_lights_mask_level);
        encoder.set(b.impact.mapped(), VRLN_GlowBlender_impact);
        encoder.set(b.saturation.mapped(), VRLN_GlowBlender_saturation);
        // The gate's mask wins when there is one. Otherwise the substitute is bound, which process
        // makes before this handler can run.
        encoder.set(gate_mask_ ? gate_mask_ : no_gate_mask_, VRLN_GlowBlender_overscan_mask);
        return {};
    };
}

FilmBloomKernel::~FilmBloomKernel() = default;

void FilmBloomKernel::update(const State& state) {
    state_ = state;
}

void FilmBloomKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    gate_mask_ = mask;
}

float FilmBloomKernel::threshold_level(const states::Bloom::Thresholds& thresholds) {
    // Maps the range backwards onto 1.0 to 0.5: an upper value at min gives 1.0, halfway gives
    // 0.75 and at max gives 0.5. The span is a divisor, so max and min must differ.
    return 0.5f + 0.5f * (1.0f - (thresholds.upper_value - thresholds.min) / (thresholds.max - thresholds.min));
}

FilmBloomEmitterKernel::Options FilmBloomKernel::emitter_options(const states::Bloom& bloom) {
    // All spreading follows this one radius: an amount of 0.5 gives 6, and an edge radius of 2
    // then makes the mask radius 12. The values below are positional and must keep the order of
    // the fields in Options.
    const float d = bloom.bloom.diffusion_amount.mapped() * 12.0f;
    return {threshold_level(bloom.bloom.thresholds), d, bloom.bloom.brightness_amplify.mapped(),
            bloom.bloom.inverse_mask.edge_radius * d, bloom.falloff.mapped()};
}

TextureDesc FilmBloomKernel::working_texture_desc() const {
    const auto& source = get_source();
    if (!source) return working::empty_desc();
    TextureDesc desc = working::scaled_desc(source->get_desc(), state_.bloom_options.basic_size);
    desc.mem_flags = TextureDesc::mem_intermediate;
    return desc;
}

// Drops the four textures of a run. The substitute gate mask is not among them and is kept for
// later runs.
void FilmBloomKernel::release_working_textures() {
    working_.reset();
    blurred_.reset();
    edges_.reset();
    emission_.reset();
}

const std::shared_ptr<TextureHolder>& FilmBloomKernel::get_destination() const {
    // Returns the caller's texture, since the base class's own destination is the working copy
    // during a run and null after it.
    return output_;
}

void FilmBloomKernel::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
}

void FilmBloomKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    output_ = destination;
}

void FilmBloomKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = output_;
    image_support::require_textures(*this);
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const auto& b = state_.bloom_options;

    // The copy and the edges in the source's format, the light in the working one.
    TextureDesc desc = working_texture_desc();
    TextureDesc light = desc;
    light.pixel_format = working_pixel_format.load();
    working::ensure(working_, queue, desc);
    working::ensure(blurred_, queue, light);
    working::ensure(edges_, queue, desc);
    working::ensure(emission_, queue, light);
    if (!gate_mask_ && !no_gate_mask_) no_gate_mask_ = working::no_gate_mask(queue, source->get_desc());
    // Points the resampling base at the working copy, so that launching this object shrinks the
    // source into it and leaves the caller's destination alone.
    Kernel::set_destination(working_);
    working::launch(*this, source, working_);

    const EdgesDetector::Parameters edges{b.edges_mask.details_radius.mapped(), b.edges_mask.edge_radius,
                                          b.edges_mask.edge_width, b.edges_mask.edge_strength};
    EdgesDetector(queue, edges, working_, edges_, wait, library).process();
    // The emitter is made without textures and receives them in process, where it also allocates
    // its inverse mask.
    FilmBloomEmitterKernel(queue, emitter_options(b), nullptr, nullptr, wait, library).process(working_, emission_);
    // Overwrites the scaled copy with the masked light. This is possible only now, after the edge
    // detector and the emitter have both read it.
    mask_blender_->process(emission_, working_);
    // This blur is three times as wide as the emitter's: an amount of 0.5 gives 18 here against 6
    // there.
    FastBlur(queue, working_, blurred_, 36.0f * b.bloom.diffusion_amount.mapped(), wait, library).process();
    blender_->process(blurred_, destination);

    // The blending kernels outlive the run, so their references must go too, or they would keep
    // the working textures alive after the release below.
    for (Kernel* kernel : {mask_blender_.get(), blender_.get()}) {
        kernel->set_source(nullptr);
        kernel->set_destination(nullptr);
    }
    Kernel::set_destination(nullptr);
    release_working_textures();
}

}  // namespace vorlance::processor
