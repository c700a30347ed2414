/*
 * Runs a neighbourhood filter as separate horizontal and vertical passes, repeated a chosen number
 * of times. The base class holds the whole procedure, and the derived classes only supply the name
 * of the device kernel. Each round goes from the input through an intermediate texture into the
 * destination, which then serves as input for the next round.
 */
#include "vorlance/image/MorphKernel.h"

#include <limits>
#include <stdexcept>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/MathTypes.h"
#include "vorlance/gpu/kernels/shared/image_kernels"

namespace vorlance {

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      iterations_(iterations) {
    // The device counts the taps in an int.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) {
        // The limit leaves room for a centre texel plus size texels on both sides: 2 * 1073741823
        // + 1 is 2147483647, the largest 32-bit int. It also means the cast to int in process()
        // cannot change the value.
        throw std::invalid_argument(kernel_name + ": a filter of " + std::to_string(size) + " texels on each side");
    }
}

MorphKernel::~MorphKernel() = default;

void MorphKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    image_support::require_textures(*this);
    // Without any rounds the destination must still receive the image, so it is copied, unless
    // both are the same texture and there is nothing to do.
    if (iterations_ == 0) {
        if (source != destination) {
            PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
        }
        return;
    }

    TextureDesc desc = destination->get_desc();
    // Takes the destination's size but a fixed half-float format, so the value between the two
    // passes does not depend on how the destination stores its texels.
    desc.pixel_format = TextureDesc::rgba16float;
    desc.mem_flags = TextureDesc::mem_intermediate;
    const auto intermediate = TextureHolder::Make(get_command_queue(), desc);
    auto pass = [&](const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& output,
                    const math::int2& step) {
        execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
            encoder.set(input, VRLN_Morph_source);
            encoder.set(output, VRLN_Morph_destination);
            encoder.set(static_cast<int>(size_), VRLN_Morph_size);
            encoder.set(step, VRLN_Morph_step);
            return {output->get_width(), output->get_height(), output->get_depth()};
        });
    };
    // Only the first round reads the source; later ones read the destination, so 3 iterations make
    // 6 passes and the effect builds up. The destination can be input and output of a round
    // because the horizontal pass has finished reading it before the vertical pass writes.
    std::shared_ptr<TextureHolder> input = source;
    for (size_t i = 0; i < iterations_; ++i) {
        pass(input, intermediate, math::int2{1, 0});
        pass(intermediate, destination, math::int2{0, 1});
        input = destination;
    }
}

DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                           bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, iterations, wait_until_completed,
                  library_path) {}

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                         bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, iterations, wait_until_completed,
                  library_path) {}

// Shares the two-pass procedure with dilate and erode, so its device kernel has to accept the same
// bindings: source, destination, size and step.
SaturationAverage::SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, size_t size, size_t iterations,
                                     bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

}  // namespace vorlance
