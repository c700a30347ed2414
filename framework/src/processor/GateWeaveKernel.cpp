/*
 * Resamples a frame under one scale, shift and angle for the whole image. process() first copies
 * the source into a private texture through PassKernel, then encodes the weave kernel, which reads
 * that copy and writes the destination with the values held in state_.
 */
#include "vorlance/processor/GateWeaveKernel.h"

#include <stdexcept>

#include "vorlance/framework/shaders/shared/GateWeaveParams"

namespace vorlance::processor {

const std::string GateWeaveKernel::kernel_name = "kernel_gate_weave";

GateWeaveKernel::GateWeaveKernel(const void* command_queue, const states::GateWeave& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), KernelState(state) {}

GateWeaveKernel::~GateWeaveKernel() = default;

void GateWeaveKernel::process() {
    const auto& source = get_source();
    const auto& destination = get_destination();
    // Checked before anything else, because the copy's description is taken from the destination.
    if (!source || !destination) {
        throw std::runtime_error("kernel_gate_weave needs a source and a destination texture");
    }
    // The kernel samples at moved positions, so it reads a copy of its own:
    // in place, the destination would otherwise be read where it was already
    // written.
    TextureDesc desc = destination->get_desc();
    // The size stays that of the destination, so the grid returned below matches it texel for
    // texel. Only format and label change: 32-bit floats carry values that a narrower destination
    // format would round or clip.
    desc.pixel_format = TextureDesc::rgba32float;
    desc.label = "gate weave copy";
    auto copy = TextureHolder::Make(get_command_queue(), desc);
    // Has to go to the queue before the weave, which reads what this pass writes.
    PassKernel(get_command_queue(), source, copy, get_wait_completed(), get_library_path()).process();

    const states::GateWeave& weave = state_;
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(copy, VRLN_GateWeave_source);
        encoder.set(destination, VRLN_GateWeave_destination);
        encoder.set(weave.scale, VRLN_GateWeave_scale);
        encoder.set(weave.translate_x, VRLN_GateWeave_x);
        encoder.set(weave.translate_y, VRLN_GateWeave_y);
        encoder.set(weave.angle, VRLN_GateWeave_angle);
        return {copy->get_width(), copy->get_height(), copy->get_depth()};
    });
}

}  // namespace vorlance::processor
