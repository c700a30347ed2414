/*
 * Blurs a texture with two one-dimensional convolution passes, horizontal then vertical.
 * set_radius turns a radius into a short list of weights and offsets plus a step, and process()
 * hands these to fast_process, which runs the passes. When the step is above 1, the image is first
 * reduced by that factor, blurred small and scaled up again, so a large radius does not need a
 * long kernel. The weights depend on the mode, so the mode has to be fixed before the radius is
 * set.
 */
#include "vorlance/image/FastBlur.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/ResampleKernel.h"
#include "vorlance/image/UnaryKernel.h"

namespace vorlance {

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, int mode, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed, library_path),
      mode_(mode) {
    // The mode is checked before set_radius, which treats every value other than 0 as the second
    // weight family.
    if (mode != 0 && mode != 1) throw std::invalid_argument("FastBlur: no mode " + std::to_string(mode));
    set_radius(radius);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, 0, wait_until_completed, library_path) {}

FastBlur::~FastBlur() = default;

void FastBlur::set_radius(float radius) {
    // A radius that is not finite would halve forever, a negative one has no
    // kernel length.
    if (!(radius >= 0.0f) || !std::isfinite(radius)) {
        // The negated comparison above also catches NaN. The throw comes before radius_ or
        // options_ is touched, so after a refused radius the object still blurs with its former
        // settings.
        throw std::invalid_argument("FastBlur: radius " + std::to_string(radius) + " is not a length in texels");
    }
    radius_ = {radius, radius, radius, radius};
    float r = radius / 1.4142135f;
    float step = 1.0f;
    // Each halving of r doubles step, so r * step stays equal to radius / 1.4142135. The weights
    // are then computed for the reduced r, and step later tells fast_process how far to shrink the
    // image.
    while (r > static_cast<float>(full_resolution_limit)) {
        r /= 2.0f;
        step *= 2.0f;
    }

    std::vector<float> k;
    if (r == 0.0f) {
        // A zero radius gets an identity kernel, since the formulas below would ask for a negative
        // length: 0 * 4 - 1.
        k = {0.0f, 1.0f, 0.0f};
    } else if (mode_ == 0) {
        // Lengths of the form 4c - 1 are odd, so there is a centre weight. For r = 1.5 the call
        // asks for 2 * 4 - 1 = 7 weights with a width of 1.0.
        make_gaussian_weights(k, static_cast<int>(std::ceil(r)) * 4 - 1, 2.0f * r / 3.0f);
    } else {
        const int c = static_cast<int>(std::ceil(r));
        // A small r keeps Gaussian weights even in this mode, with a longer kernel than mode 0: r
        // = 1.5 gives c = 2 and asks for 5 * 4 - 1 = 19 weights with a width of 3.0.
        if (c > 2) {
            make_quadratic_weights(static_cast<float>(4 * c - 1), k);
        } else {
            make_gaussian_weights(k, static_cast<int>(std::ceil(3.0f * r)) * 4 - 1, 2.0f * r);
        }
    }

    // The half kernel from the centre outwards, the centre halved because the
    // pass reads every sample on both sides; then pairs of neighbours as one
    // bilinear read each (a last odd value is dropped).
    const int n = static_cast<int>(k.size());
    // With 7 weights h0 is 3, half holds 4 values and samples is 2, so the pairs come out even.
    // The identity kernel gives h0 = 1 and a single pair of 0.5 and 0, which read on both sides
    // adds up to 1.
    const int h0 = n / 2;
    std::vector<float> half;
    half.push_back(k[static_cast<size_t>(h0)] / 2.0f);
    for (int j = h0 - 1; j >= 0; --j) half.push_back(k[static_cast<size_t>(j)]);
    const int samples = (h0 + 1) / 2;
    std::vector<float> weights(static_cast<size_t>(samples));
    std::vector<float> offsets(static_cast<size_t>(samples));
    for (int j = 0; j < samples; ++j) {
        // One read between two texels replaces two reads, placed in proportion to their weights.
        // For j = 1 with near 0.3 and far 0.1 the weight is 0.4 and the offset 2 + 0.1 / 0.4 =
        // 2.25.
        const float near = half[static_cast<size_t>(2 * j)];
        const float far = half[static_cast<size_t>(2 * j + 1)];
        weights[static_cast<size_t>(j)] = near + far;
        // A pair of zero weights (the tails of the quadratic kernel) reads
        // anywhere with weight 0; its offset is kept finite instead of 0 / 0.
        offsets[static_cast<size_t>(j)] =
            2.0f * static_cast<float>(j) + (near + far != 0.0f ? far / (near + far) : 0.0f);
    }

    options_.samples = samples;
    options_.step = step;
    options_.weights = MemoryHolder::Make(get_command_queue(), weights.data(), weights.size() * sizeof(float));
    options_.offsets = MemoryHolder::Make(get_command_queue(), offsets.data(), offsets.size() * sizeof(float));
}

void FastBlur::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    image_support::require_textures(*this);
    fast_process(source, destination, options_);
}

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination, const Options& options) {
    const void* queue = get_command_queue();
    // No convolution is needed here, only a copy, and not even that when source and destination
    // are the same texture.
    if (radius_[0] == 0.0f && radius_[1] == 0.0f && radius_[2] == 0.0f && radius_[3] == 0.0f) {
        if (source != destination)
            PassKernel(queue, source, destination, get_wait_completed(), get_library_path()).process();
        return;
    }

    // The working size: the destination's divided by the step, at least one
    // texel on each axis.
    TextureDesc desc = destination->get_desc();
    // The division truncates, so a width of 1001 at step 4 becomes 250. Without the lower bound, a
    // texture narrower than the step would get a width of 0.
    desc.width = std::max<size_t>(1, static_cast<size_t>(static_cast<float>(desc.width) / options.step));
    desc.height = std::max<size_t>(1, static_cast<size_t>(static_cast<float>(desc.height) / options.step));
    desc.pixel_format = working_pixel_format.load();
    desc.mem_flags = TextureDesc::mem_intermediate;
    const auto intermediate = TextureHolder::Make(queue, desc);

    std::shared_ptr<TextureHolder> first_input = source;
    std::shared_ptr<TextureHolder> second_output = destination;
    std::shared_ptr<TextureHolder> reduced;
    // Step is a power of two, so three cases exist: 1 works at full size, 2 shrinks through
    // PassKernel, and 4 or more through the bilinear resampler. In the last two, both passes work
    // on the reduced texture.
    if (options.step > 1.0f) {
        reduced = TextureHolder::Make(queue, desc);
        if (options.step > 2.0f) {
            ResampleKernel(queue, source, reduced, VRLN_Bilinear, get_wait_completed(), get_library_path()).process();
        } else {
            PassKernel(queue, source, reduced, get_wait_completed(), get_library_path()).process();
        }
        first_input = reduced;
        second_output = reduced;
    }

    auto pass = [&](const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& output,
                    const math::float2& direction) {
        execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
            encoder.set(input, VRLN_Convolve2_input);
            encoder.set(output, VRLN_Convolve2_output);
            encoder.set(options.weights, VRLN_Convolve2_weights);
            encoder.set(options.offsets, VRLN_Convolve2_offsets);
            encoder.set(options.samples, VRLN_Convolve2_samples);
            encoder.set(direction, VRLN_Convolve2_direction);
            return {output->get_width(), output->get_height(), output->get_depth()};
        });
    };
    // The first pass writes to a texture of its own, so the second may overwrite the first one's
    // input. This is what lets callers blur in place, with source and destination the same.
    pass(first_input, intermediate, math::float2{1.0f, 0.0f});
    pass(intermediate, second_output, math::float2{0.0f, 1.0f});

    if (reduced) {
        ResampleKernel(queue, reduced, destination, VRLN_Bilinear, get_wait_completed(), get_library_path()).process();
    }
}

}  // namespace vorlance
