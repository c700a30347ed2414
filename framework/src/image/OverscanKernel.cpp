#include "vorlance/image/OverscanKernel.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "vorlance/gpu/Settings.h"
#include "vorlance/image/OverscanAssembler.h"
#include "vorlance/image/ResampleKernel.h"

namespace vorlance {

struct OverscanKernel::Impl {
    OverscanKernel* kernel;
    State state;
    VignetteRunner vignette;

    // The gate of one frame: its layer over a picture of `picture`'s size
    // (the size after the quarter turn) and the mask made from it.
    struct Gate {
        size_t width = 0;
        size_t height = 0;
        std::shared_ptr<OverscanAssembler::GateLayer> layer;
        std::shared_ptr<TextureHolder> mask;
    };
    // What prepare made for the next frame, if anything.
    std::optional<Gate> prepared;

    // The gate for a picture of that description, or nothing without one.
    std::optional<Gate> make_gate(const TextureDesc& picture) const {
        const states::Overscan& overscan = state.overscan;
        const auto bundle = gate_repo()->get(fnv1a64(overscan.id));
        if (!bundle) return std::nullopt;
        const void* queue = kernel->get_command_queue();
        // The assembler fits the gate to this texture's size on its queue.
        auto layer = OverscanAssembler(TextureHolder::Make(queue, picture), bundle, overscan).assemble();
        if (!layer) return std::nullopt;

        // A layer larger than the working texture loses equal margins.
        const size_t wl = layer->image->get_width(), hl = layer->image->get_height();
        const size_t wd = picture.width, hd = picture.height;
        if (wl > wd || hl > hd) {
            const float h = wl > wd ? static_cast<float>(wl - wd) / static_cast<float>(wl) * 0.5f : 0.0f;
            const float v = hl > hd ? static_cast<float>(hl - hd) / static_cast<float>(hl) * 0.5f : 0.0f;
            layer->image = TextureHolder::Crop(layer->image, h, h, v, v);
            layer->mask = TextureHolder::Crop(layer->mask, h, h, v, v);
            if (!layer->image || !layer->mask) return std::nullopt;
        }

        // The mask over a cleared base (the mask pass must not read a
        // texture nothing has written), turned back with the picture.
        const bool wait = default_wait_until_completed.load();
        OverscanOverlayKernel overlay(queue, nullptr, nullptr, nullptr, 1.0f, wait, "");
        auto mask = TextureHolder::Make(queue, picture);
        auto mask_base = TextureHolder::Make(queue, picture);
        fill_texture(mask_base, math::float4{1.0f, 1.0f, 1.0f, 1.0f});
        overlay.set_overlay(layer->mask);
        overlay.process(mask_base, mask);
        if (overscan.film_orientation == 1) mask = TextureHolder::Rotate90(mask, Rotate90Mode::right);
        return Gate{picture.width, picture.height, layer, mask};
    }

    // The vignette of `state` over the texture, or a copy when there is none.
    void vignette_or_copy(const State& s, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination) const {
        if (vignette) {
            vignette(s, source, destination);
        } else if (source != destination) {
            PassKernel(kernel->get_command_queue(), source, destination, default_wait_until_completed.load(), "")
                .process();
        }
    }

    void fallback() {
        const auto& source = kernel->get_source();
        const auto& destination = kernel->get_destination();
        if (state.vignette_options.enabled && vignette) {
            vignette(state, source, destination);
        } else {
            kernel->PassKernel::process();
        }
    }
};

OverscanPlacement compute_overscan_placement(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                             ImageSize picture) {
    const math::float2 extent = bundle.geometry.extent();
    const ImageSize opening{static_cast<uint64_t>(std::floor(extent.x.get())),
                            static_cast<uint64_t>(std::floor(extent.y.get()))};
    OverscanPlacement p;
    p.scale = compute_overscan_scale(bundle, picture, opening);
    p.zoom = compute_overscan_zoom(bundle, overscan, picture, opening);
    p.inverse_zoom = compute_overscan_inverse_zoom(bundle, overscan, opening, picture);
    const float ox = overscan.offset_x.mapped();
    const float oy = overscan.offset_y.mapped();
    const math::float2 center = bundle.geometry.center();
    p.dx = center.x.get() - 0.5f;
    if (overscan.flip) p.dx = -p.dx;
    p.dy = center.y.get() - 0.5f;
    // A picture the opening already covers at zoom 1 has no zoom range: it
    // sits on the opening's centre, as at the smallest scale.
    p.weight = p.scale > 1.0f ? (p.scale - p.zoom) / (p.scale - 1.0f) : 1.0f;
    const bool turned = overscan.film_orientation == 1;
    p.x = p.dx * p.weight + (turned ? oy : ox);
    p.y = p.dy + (turned ? ox : oy);
    return p;
}

OverscanKernel::OverscanKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      OverscanMask(),
      impl_(std::make_shared<Impl>(Impl{this, state, nullptr, std::nullopt})) {}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::update(const State& state) {
    impl_->state = state;
    impl_->prepared.reset();
}

void OverscanKernel::prepare(const TextureDesc& frame) {
    impl_->prepared.reset();
    if (!impl_->state.overscan.enabled) return publish_mask(nullptr);
    TextureDesc picture = frame;
    if (impl_->state.overscan.film_orientation == 1) std::swap(picture.width, picture.height);
    impl_->prepared = impl_->make_gate(picture);
    // Without a gate the mask is empty, and process() falls back as well.
    publish_mask(impl_->prepared ? impl_->prepared->mask : nullptr);
}

void OverscanKernel::set_vignette(VignetteRunner vignette) {
    impl_->vignette = std::move(vignette);
}

void OverscanKernel::process() {
    if (!get_source() || !get_destination()) {
        throw std::runtime_error("OverscanKernel::process needs a source and a destination");
    }
    const State& state = impl_->state;
    // A prepared gate serves this one frame.
    std::optional<Impl::Gate> prepared = std::exchange(impl_->prepared, std::nullopt);
    if (!state.overscan.enabled) return impl_->fallback();
    const states::Overscan overscan = state.overscan;
    const auto bundle = gate_repo()->get(fnv1a64(overscan.id));
    if (!bundle) return impl_->fallback();

    const void* queue = get_command_queue();
    const bool wait = default_wait_until_completed.load();
    const bool turned = overscan.film_orientation == 1;
    std::shared_ptr<TextureHolder> picture = get_source();
    if (turned) picture = TextureHolder::Rotate90(picture, Rotate90Mode::left);

    // Placement: every texel of the working texture is written (opaque black
    // where the picture does not reach).
    const TextureDesc desc = picture->get_desc();
    auto working = TextureHolder::Make(queue, desc);
    const OverscanPlacement p = compute_overscan_placement(*bundle, overscan, size_of(desc));
    TransformKernel::Options transform;
    transform.x = -p.x;
    transform.y = -p.y;
    transform.scale_x = p.inverse_zoom;
    transform.scale_y = p.inverse_zoom;
    TransformKernel(queue, transform, picture, working, wait, "").process();

    // The vignette follows the opening and shrinks with the picture.
    if (state.vignette_options.include && state.vignette_options.enabled && impl_->vignette) {
        State shifted = state;
        shifted.vignette_options.gradient[0].value *= p.inverse_zoom;
        shifted.vignette_options.position.coord[0] += 2.0f * p.dx * p.weight;
        shifted.vignette_options.position.coord[1] += 2.0f * p.dy;
        if (turned) shifted.vignette_options.ratio.value = -shifted.vignette_options.ratio.value;
        impl_->vignette(shifted, working, working);
    }

    const std::optional<Impl::Gate> gate = prepared && prepared->width == desc.width && prepared->height == desc.height
                                               ? prepared
                                               : impl_->make_gate(desc);
    if (!gate) return impl_->fallback();

    // The picture under the gate.
    auto output = turned ? TextureHolder::Make(queue, desc) : get_destination();
    OverscanOverlayKernel overlay(queue, nullptr, nullptr, nullptr, 1.0f, wait, "");
    overlay.set_overlay(gate->layer->image);
    overlay.process(working, output);
    if (turned) {
        auto back = TextureHolder::Rotate90(output, Rotate90Mode::right);
        PassKernel(queue, back, get_destination(), wait, "").process();
    }
    publish_mask(gate->mask);
}

}  // namespace vorlance
