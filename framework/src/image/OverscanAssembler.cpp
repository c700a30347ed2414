/*
 * Builds the overscan layer, an image of a gate frame with perforation strips and its damage mask,
 * and offers kernels to overlay a texture and to fill one with a colour.
 * OverscanAssembler::assemble() drives the work: it sets bundle and state on the shared GateCache,
 * fetches the gate strips, then two perforation strips sized after them, and passes all six
 * textures to OverscanAssembleKernel. The cache must be set up before the first fetch, and the
 * mask exists only once that kernel has run.
 */
#include "vorlance/image/OverscanAssembler.h"

#include <cstring>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/image/GateCache.h"

namespace vorlance {

const std::string OverscanAssembleKernel::kernel_name = "kernel_vorlance_overscan";
const std::string OverscanOverlayKernel::kernel_name = "kernel_vorlance_overscan_overlay";

overscan_params_t default_overscan_params() {
    overscan_params_t params;
    // Clears the padding too, because the record is later copied to the device byte for byte.
    // Fields not set below start at zero; the opacities start at 1 so that the layers show unless
    // switched off.
    std::memset(&params, 0, sizeof(params));
    params.perforation.left_opacity = 1.0f;
    params.perforation.right_opacity = 1.0f;
    params.opacity = 1.0f;
    return params;
}

// --- OverscanAssembleKernel ---------------------------------------------------

OverscanAssembleKernel::OverscanAssembleKernel(
    const void* command_queue, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& gate_left,
    const std::shared_ptr<TextureHolder>& gate_right, const std::shared_ptr<TextureHolder>& gate_top,
    const std::shared_ptr<TextureHolder>& gate_bottom, const std::shared_ptr<TextureHolder>& perforation_left,
    const std::shared_ptr<TextureHolder>& perforation_right, const overscan_params_t& params, bool wait_until_completed,
    const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      params_(params),
      gate_left_(gate_left),
      gate_right_(gate_right),
      gate_top_(gate_top),
      gate_bottom_(gate_bottom),
      perforation_left_(perforation_left),
      perforation_right_(perforation_right) {}

OverscanAssembleKernel::~OverscanAssembleKernel() = default;

void OverscanAssembleKernel::process() {
    // The whole record, tail padding included, so the device reads every
    // field where its compiler puts it.
    params_buffer_ = MemoryHolder::Make(get_command_queue(), &params_, sizeof(overscan_params_t));
    // Created on the first run and kept for later ones, with the size and format the destination
    // had then. Buffer and mask both have to exist before the base class runs, as setup() binds
    // them.
    if (!damage_mask_) damage_mask_ = TextureHolder::Make(get_command_queue(), get_destination()->get_desc());
    Kernel::process();
}

void OverscanAssembleKernel::setup(CommandEncoder& encoder) {
    encoder.set(gate_left_, VRLN_OverscanAssemble_gate_left);
    encoder.set(gate_right_, VRLN_OverscanAssemble_gate_right);
    encoder.set(gate_top_, VRLN_OverscanAssemble_gate_top);
    encoder.set(gate_bottom_, VRLN_OverscanAssemble_gate_bottom);
    encoder.set(perforation_left_, VRLN_OverscanAssemble_perforation_left);
    encoder.set(perforation_right_, VRLN_OverscanAssemble_perforation_right);
    encoder.set(damage_mask_, VRLN_OverscanAssemble_damage_mask);
    encoder.set(params_buffer_, VRLN_OverscanAssemble_params);
}

// --- OverscanOverlayKernel -----------------------------------------------------

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, float opacity,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      opacity_(opacity) {}

OverscanOverlayKernel::~OverscanOverlayKernel() = default;

// Centres the overlay on the destination. Both sizes become float before the subtraction because
// an unsigned one would wrap when the overlay is larger: a 1000 by 1200 overlay on 1920 by 1080
// gives 460 and -60. If either texture is missing, the former offset stays.
void OverscanOverlayKernel::update_offset() {
    const auto& destination = get_destination();
    if (!destination || !overlay_) return;
    auto half = [](size_t d, size_t o) { return (static_cast<float>(d) - static_cast<float>(o)) / 2.0f; };
    offset_ = {half(destination->get_width(), overlay_->get_width()),
               half(destination->get_height(), overlay_->get_height())};
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
    // Computed again for each run, so a destination or overlay exchanged since the last one is
    // still centred.
    update_offset();
    encoder.set(overlay_, VRLN_OverscanOverlay_overlay);
    encoder.set(opacity_, VRLN_OverscanOverlay_opacity);
    encoder.set(is_h_flipped_, VRLN_OverscanOverlay_is_h_flipped);
    encoder.set(is_v_flipped_, VRLN_OverscanOverlay_is_v_flipped);
    encoder.set(offset_, VRLN_OverscanOverlay_offset);
}

void fill_texture(const std::shared_ptr<TextureHolder>& texture, const math::float4& color) {
    Kernel fill(texture->get_command_queue(), "kernel_vorlance_overscan_fill", nullptr, texture,
                default_wait_until_completed.load(), "");
    // Capturing the colour by reference is enough, since the kernel and its handler live only
    // inside this function and process() is called before it returns.
    fill.setup_handler = [&color](CommandEncoder& encoder) {
        encoder.set(color, VRLN_OverscanFill_color);
        return CommandEncoder::Size{};
    };
    fill.process();
}

// --- OverscanAssembler -------------------------------------------------------------

OverscanAssembler::OverscanAssembler(const std::shared_ptr<TextureHolder>& target,
                                     const std::shared_ptr<const OverscanBundleDefinition>& bundle,
                                     const states::Overscan& overscan)
    : target_(target), bundle_(bundle), overscan_(overscan) {}

overscan_params_t OverscanAssembler::make_params(const OverscanBundleDefinition& bundle,
                                                 const states::Overscan& overscan, size_t right_strip_width,
                                                 size_t layer_width) {
    overscan_params_t params = default_overscan_params();
    // The place where the right strip begins, as a fraction of the layer's width: a strip 250 wide
    // in a layer of 1000 gives 0.75. The layer width must not be zero.
    params.perforation.r_offset.x = 1.0f - static_cast<float>(right_strip_width) / static_cast<float>(layer_width);
    bool left = bundle.perforation_a.left;
    bool right = bundle.perforation_a.right;
    // The cache mirrors the gate image when flip is set, so the perforated side has to change as
    // well: a bundle with strips on the left only ends up with left 0 and right 1.
    if (overscan.flip) std::swap(left, right);
    // Mode 2 hides the strips through their opacity alone. The textures are still fetched and
    // bound, because assemble() returns nothing when one is missing.
    if (overscan.perforation_mode == 2) {
        params.perforation.left_opacity = 0.0f;
        params.perforation.right_opacity = 0.0f;
    } else {
        params.perforation.left_opacity = left ? 1.0f : 0.0f;
        params.perforation.right_opacity = right ? 1.0f : 0.0f;
    }
    params.perforation.exposure = overscan.exposure + bundle.perforation_exposure;
    return params;
}

std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::assemble() {
    if (!target_ || !bundle_) return nullptr;
    GateCache& cache = GateCache::instance();
    // Both calls must come before get_gate, which draws from the distributions they rebuild. With
    // unchanged values they leave the cached textures in place, but assemblers that alternate
    // between bundles or states empty the shared cache each time.
    cache.set_bundle(bundle_);
    cache.set_state(overscan_);
    const void* queue = target_->get_command_queue();
    const auto split = cache.get_gate(queue, target_->get_desc(), false);
    if (!split || !split->left_strip || !split->right_strip || !split->top_strip || !split->bottom_strip) {
        return nullptr;
    }
    // The strips are requested at the size of the gate strips, so the gate has to come first. They
    // are fitted by height, unlike the gate.
    const auto left = cache.get_perforation(queue, split->left_strip->get_desc(), true);
    if (!left || !left->texture) return nullptr;
    // A second draw, so in modes 0 and 1 the right side gets a different frame from the left
    // whenever the table has more than one.
    const auto right = cache.get_perforation(queue, split->right_strip->get_desc(), true);
    if (!right || !right->texture) return nullptr;

    // The layer width is that of the whole gate frame before it was cut, which is also the size of
    // the image created next.
    const overscan_params_t params = make_params(*bundle_, overscan_, right->texture->get_width(), split->desc.width);
    auto image = TextureHolder::Make(queue, split->desc);
    // The new image is passed as source and destination, as the picture comes entirely from the
    // strips bound in setup().
    OverscanAssembleKernel kernel(queue, image, image, split->left_strip, split->right_strip, split->top_strip,
                                  split->bottom_strip, left->texture, right->texture, params,
                                  default_wait_until_completed.load(), "");
    kernel.process();
    auto layer = std::make_shared<GateLayer>();
    layer->image = image;
    // Has to be read after process(), which creates the mask. The shared pointers keep image and
    // mask alive after the local kernel is gone.
    layer->mask = kernel.get_damage_mask();
    return layer;
}

}  // namespace vorlance
