/*
 * Finds the edges of a source texture in four GPU steps: a blur, a derivative pass, a second blur
 * and a bilinear resample. process() runs them in this order, each reading what the one before
 * wrote, and stays at the source's size until the last step fits the result to the destination.
 * One FastBlur object serves both blurs, so its radius may change only after the first blur has
 * been issued.
 */
#include "vorlance/image/EdgesDetector.h"

#include <stdexcept>

#include "ImageKernelSupport.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/FastBlur.h"
#include "vorlance/image/ResampleKernel.h"

namespace vorlance {

EdgesDetector::EdgesDetector(const void* command_queue, const Parameters& parameters,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed, library_path),
      parameters_(parameters) {}

EdgesDetector::~EdgesDetector() = default;

void EdgesDetector::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    image_support::require_textures(*this);
    const void* queue = get_command_queue();

    // The gradient in the working format, the pre-blur in the default format
    // of two-dimensional textures (a single row stays two-dimensional).
    TextureDesc desc = source->get_desc();
    desc.pixel_format = working_pixel_format.load();
    const auto edges = TextureHolder::Make(queue, desc);
    desc.pixel_format = texture_pixel_format_defaults[TextureDesc::i2d].load();
    desc.mem_flags = TextureDesc::mem_read_write;
    const auto blurred = TextureHolder::Make(queue, desc);

    // Detail sets the pre-blur linearly: 1.0 gives radius 1, 0.5 gives 8.5 and 0.0 gives 16. A
    // detail above about 1.067 would make the radius negative, which FastBlur refuses with an
    // exception.
    FastBlur blur(queue, source, blurred, (1.0f - parameters_.detail) * 15.0f + 1.0f, 0, get_wait_completed(),
                  get_library_path());
    blur.process();
    execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(blurred, VRLN_Edges_source);
        encoder.set(edges, VRLN_Edges_destination);
        encoder.set(parameters_.sample_distance, VRLN_Edges_radius);
        encoder.set(parameters_.strength, VRLN_Edges_edge_strength);
        return {edges->get_width(), edges->get_height(), edges->get_depth()};
    });
    blur.set_radius(parameters_.smoothing_radius);
    blur.process(edges, edges);
    ResampleKernel(queue, edges, destination, VRLN_Bilinear, get_wait_completed(), get_library_path()).process();
}

}  // namespace vorlance
