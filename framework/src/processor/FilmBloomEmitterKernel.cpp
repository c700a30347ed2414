/*
 * Extracts the light that bloom spreads, as a chain of small kernels working in the destination.
 * The bright parts are cut out first; a blurred inverse mask is derived from them, then the light
 * itself is blurred, amplified and blended with that mask. The helper kernels are made once and
 * read the emitter's options and mask through handlers each time they run.
 */
#include "vorlance/processor/FilmBloomEmitterKernel.h"

#include "../image/ImageKernelSupport.h"
#include "WorkingTextures.h"
#include "vorlance/framework/shaders/shared/FilmBloomParams"
#include "vorlance/gpu/Settings.h"
#include "vorlance/image/FastBlur.h"

namespace vorlance::processor {

namespace {

CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& texture) {
    // A null texture gives a zero size instead of being dereferenced.
    if (!texture) return {};
    return {texture->get_width(), texture->get_height(), texture->get_depth()};
}

}  // namespace

FilmBloomInverseMask::FilmBloomInverseMask(const void* command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination)
    : Kernel(command_queue, "kernel_glowReveresedEdges", source, destination, default_wait_until_completed.load(),
             std::string()),
      radius_(radius) {}

FilmBloomInverseMask::~FilmBloomInverseMask() = default;

void FilmBloomInverseMask::setup(CommandEncoder& encoder) {
    encoder.set(true, VRLN_GlowReversedEdges_is_inverse);
}

void FilmBloomInverseMask::process() {
    const auto& destination = get_destination();
    image_support::require_textures(*this);
    Kernel::process();
    // The blur uses the destination as both input and output, so the raw mask is replaced by its
    // softened form and no extra texture is passed in.
    FastBlur(get_command_queue(), destination, destination, radius_, get_wait_completed(), get_library_path())
        .process();
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, Options options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_glowUpperThreshold", source, destination, wait_until_completed, library_path),
      options_(options) {
    // Without a source there is no size to go by, so the mask stays null and process creates it.
    if (source) inverse_mask_ = TextureHolder::Make(command_queue, source->get_desc());
    inverse_mask_kernel_ =
        std::make_shared<FilmBloomInverseMask>(command_queue, options_.inverse_mask_radius, destination, inverse_mask_);
    brightness_ = std::make_shared<Kernel>(command_queue, "kernel_glowBrightness", destination, destination,
                                           wait_until_completed, library_path);
    mask_blend_ = std::make_shared<Kernel>(command_queue, "kernel_glowBlendInverseMask", destination, destination,
                                           wait_until_completed, library_path);
    // The handlers capture this and read the members when they run, so they pick up a mask texture
    // that process has replaced. The emitter must therefore stay at its address while they can be
    // called.
    brightness_->setup_handler = [this](CommandEncoder& encoder) {
        // The setting is scaled on its way to the shader: a brightness of 0.4 is sent as a level
        // of 1.0.
        encoder.set(options_.brightness * 2.5f, VRLN_GlowBrightness_level);
        return size_of(brightness_->get_destination());
    };
    mask_blend_->setup_handler = [this](CommandEncoder& encoder) {
        encoder.set(inverse_mask_, VRLN_GlowBlendInverseMask_inverse);
        return size_of(mask_blend_->get_destination());
    };
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
    encoder.set(options_.upper, VRLN_GlowUpperThreshold_upper);
    encoder.set(options_.falloff, VRLN_GlowUpperThreshold_falloff);
}

void FilmBloomEmitterKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    image_support::require_textures(*this);
    const void* queue = get_command_queue();
    // A source with a different description, such as another size, needs a new mask; an equal one
    // reuses the texture from the last run.
    if (!inverse_mask_ || !(inverse_mask_->get_desc() == source->get_desc())) {
        inverse_mask_ = TextureHolder::Make(queue, source->get_desc());
    }
    Kernel::process();
    // The mask has to be taken before the next blur, while the destination still holds the sharp
    // cut-out.
    inverse_mask_kernel_->process(destination, inverse_mask_);
    FastBlur(queue, destination, destination, options_.diffusion_radius, get_wait_completed(), get_library_path())
        .process();
    brightness_->process(destination, destination);
    mask_blend_->process(destination, destination);
}

}  // namespace vorlance::processor
