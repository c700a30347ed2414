/*
 * Builds and drives a chain of optional kernels: output blend first, then gate weave, then the
 * overlays between a pair of stream transforms. The include flags seen at construction decide
 * which kernels exist; update can only retune or switch those, so an include flag turned on later
 * needs a new Post. A kernel pointer stays null when its pass is left out or could not be made,
 * which is why it is tested before use. Overlay levels and enabled flags reach the overlay kernels
 * through update, not through the constructor.
 */
#include "vorlance/gpu/Texture.h"
#include "vorlance/image/ViewerOverlays.h"
#include "vorlance/processor/Film.h"
#include "vorlance/processor/GateWeaveKernel.h"
#include "vorlance/processor/OutputBlendKernel.h"
#include "vorlance/processor/StreamTransform.h"
#include "vorlance/processor/detail/MakeKernel.h"

namespace vorlance::processor {

Post::Post(const void* command_queue, const State& given, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path) {
    set_name("Post Filter");
    // The kernels take their settings from this bounded copy, so a NaN opacity arrives as the
    // default one. The include flags pass through unchanged.
    const State state = sanitized_state(given);
    const detail::KernelMaker make{command_queue, wait_until_completed, library_path};

    if (state.output.include) {
        output_blend = detail::KernelMaker::guarded<OutputBlendKernel>("output blend", [&] {
            return std::make_shared<OutputBlendKernel>(command_queue, state.output, blend_source, nullptr, nullptr,
                                                       wait_until_completed, library_path);
        });
        if (output_blend) add(output_blend, true, true);
    }
    if (state.gate_weave.include) {
        // The weave moves the image, so inside the film processor it reads a
        // private copy (emplace false).
        gate_weave = make.with_state<GateWeaveKernel>(state.gate_weave, "gate weave");
        if (gate_weave) add(gate_weave, true, false);
    }
    const bool false_colors_in = state.output.false_colors.include;
    const bool clipping_colors_in = state.output.clipping_colors.include;
    if (false_colors_in || clipping_colors_in) {
        if (state.input.camera.include || state.input.include) {
            stream_forward = make.stream_transform(state.input.space, VRLN_Inverse, 1.f, "overlay stream (in)");
            stream_back = make.stream_transform(state.input.space, VRLN_Forward, 1.f, "overlay stream (out)");
            if (stream_forward) add(stream_forward, true, true);
        }
        if (false_colors_in) {
            false_colors = detail::KernelMaker::guarded<FalseColorsKernel>("false colours", [&] {
                return std::make_shared<FalseColorsKernel>(command_queue, source, nullptr, wait_until_completed,
                                                           library_path);
            });
            if (false_colors) add(false_colors, true, false);
        }
        if (clipping_colors_in) {
            clipping_colors = detail::KernelMaker::guarded<ClippingColorsKernel>("clipping colours", [&] {
                return std::make_shared<ClippingColorsKernel>(command_queue, source, nullptr, wait_until_completed,
                                                              library_path);
            });
            if (clipping_colors) add(clipping_colors, true, true);
        }
        // Added last, although made together with stream_forward: the overlays have to sit between
        // the two conversions.
        if (stream_back) add(stream_back, true, true);
    }
}

Post::~Post() = default;

void Post::update(const State& given) {
    const State state = sanitized_state(given);
    if (output_blend) output_blend->update(state.output);
    if (gate_weave) {
        // The weave of the frame comes with every state: a processor that
        // outlives one frame must not keep the first frame's weave.
        gate_weave->update(state.gate_weave);
        set_enabled(gate_weave, state.gate_weave.enabled);
    }
    if (false_colors) {
        false_colors->set_show_overlay(state.output.false_colors.scale_enabled);
        set_enabled(false_colors, state.output.false_colors.enabled);
    }
    if (clipping_colors) {
        // Both levels already lie within 0 to 1 here: a high of 1.5 in the given state arrives as
        // 1.
        clipping_colors->set_level({state.output.clipping_colors.low, state.output.clipping_colors.high});
        set_enabled(clipping_colors, state.output.clipping_colors.enabled);
    }
    // The transforms serve the overlays alone. With false colours enabled but their kernel null,
    // and clipping colours disabled, this is false and both conversions are switched off. They
    // must switch as a pair, since one without the other would leave the image in the wrong space.
    const bool overlay_on = (false_colors && state.output.false_colors.enabled) ||
                            (clipping_colors && state.output.clipping_colors.enabled);
    if (stream_forward) set_enabled(stream_forward, overlay_on);
    if (stream_back) set_enabled(stream_back, overlay_on);
}

// Swaps the blend texture without rebuilding the chain; without an output blend kernel the call
// does nothing.
void Post::set_blend_source(const std::shared_ptr<TextureHolder>& blend_source) {
    if (output_blend) output_blend->set_blend_source(blend_source);
}

}  // namespace vorlance::processor
