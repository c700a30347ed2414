/*
 * Moves rows of interleaved pixels between host memory and a texture, with one class for each
 * direction whose constructor does the whole transfer. The layout selects the kernel name and the
 * channel and pixel sizes, and the frame is checked against those sizes before a GPU buffer is
 * made. On the way in, the pixels are uploaded and launched into a new float texture; on the way
 * out, a kernel writes into a buffer that is then copied back to the host.
 */
#include "vorlance/image/RgbaStream.h"

#include <cinttypes>
#include <cstdint>
#include <stdexcept>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/HostPixelRows.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

// The numbers are bytes per channel and bytes per pixel: 4 and 16 for four floats, 1 and 3 for
// bgr_8b. An empty second name marks a layout that can only be read into a texture;
// from_texture_kernel turns it into an exception.
RgbaStreamKernels rgba_stream_kernels(RgbaLayout layout) {
    switch (layout) {
        case RgbaLayout::rgba_float:
            return {"kernel_buffer_to_texture", "kernel_texture_to_buffer", 4, 16};
        case RgbaLayout::rgba_8b:
            return {"kernel_rgba8b_to_texture", "kernel_texture_to_rgba8b", 1, 4};
        case RgbaLayout::bgr_8b:
            return {"kernel_bgr8_to_texture", "", 1, 3};
        case RgbaLayout::aces_ap0:
            return {"kernel_buffer_to_texture_ap0_acescct", "kernel_texture_to_buffer_acescct_ap0", 4, 16};
    }
    // The switch has no default, so a compiler can warn about an enumerator left out. A number
    // cast from outside the enum ends here.
    throw std::invalid_argument("RGBA stream: no layout " + std::to_string(static_cast<int>(layout)));
}

namespace {

const char* layout_name(RgbaLayout layout) {
    switch (layout) {
        case RgbaLayout::rgba_float:
            return "rgba_float";
        case RgbaLayout::rgba_8b:
            return "rgba_8b";
        case RgbaLayout::bgr_8b:
            return "bgr_8b";
        case RgbaLayout::aces_ap0:
            return "aces_ap0";
    }
    return "?";
}

std::string to_texture_kernel(RgbaLayout layout) {
    return rgba_stream_kernels(layout).to_texture;
}

std::string from_texture_kernel(RgbaLayout layout) {
    // An unknown layout throws in this call, so layout_name below is asked only about layouts the
    // table has.
    std::string name = rgba_stream_kernels(layout).from_texture;
    if (name.empty()) {
        throw std::invalid_argument(std::string("RGBA stream: no kernel writes a texture into the ") +
                                    layout_name(layout) + " layout");
    }
    return name;
}

// The frame as the kernels address it (host_pixels::check_rows; a row starts
// on a whole channel). Returns the bytes of the frame, height x row_bytes.
size_t checked_frame(const std::string& kernel, const RgbaStreamKernels& kernels, const void* pixels, uint64_t width,
                     uint64_t height, uint64_t row_bytes) {
    if (pixels == nullptr) throw std::invalid_argument(kernel + ": no pixels");
    if (width == 0 || height == 0) {
        throw std::invalid_argument(
            format_string("%s: a frame of %" PRIu64 " x %" PRIu64 " pixels is empty", kernel.c_str(), width, height));
    }
    host_pixels::check_rows(kernel, width, row_bytes, kernels.pixel_bytes, kernels.channel_bytes);
    return host_pixels::frame_bytes(kernel, height, row_bytes);
}

}  // namespace

RgbaStreamToTexture::RgbaStreamToTexture(const void* command_queue, RgbaLayout layout, const void* pixels,
                                         uint64_t width, uint64_t height, uint64_t row_bytes, bool wait_until_completed,
                                         const std::string& library_path)
    : Function(command_queue, to_texture_kernel(layout), wait_until_completed, library_path) {
    // The base is already built, so get_name gives the kernel's name for the messages. A bad frame
    // throws here, before the texture and the buffer are made.
    const size_t bytes = checked_frame(get_name(), rgba_stream_kernels(layout), pixels, width, height, row_bytes);
    // The pipeline's texture: four float32 channels, two-dimensional (a
    // single row too), read-write.
    texture_ = TextureHolder::Make(get_command_queue(), TextureDesc::rgba32float_2d(width, height));
    memory_ = MemoryHolder::Make(get_command_queue(), pixels, bytes);
    // Buffer and texture are members, so they outlive the constructor even when the launch is not
    // waited for.
    host_pixels::launch_to_texture(*this, memory_, texture_, row_bytes);
}

RgbaStreamToTexture::~RgbaStreamToTexture() = default;

RgbaStreamFromTexture::RgbaStreamFromTexture(const void* command_queue, RgbaLayout layout,
                                             const std::shared_ptr<TextureHolder>& texture, void* pixels,
                                             uint64_t row_bytes, bool wait_until_completed,
                                             const std::string& library_path)
    : Function(command_queue, from_texture_kernel(layout), wait_until_completed, library_path) {
    const std::string& kernel = get_name();
    if (!texture) throw std::invalid_argument(kernel + ": no texture to write");
    const size_t bytes = checked_frame(kernel, rgba_stream_kernels(layout), pixels, texture->get_width(),
                                       texture->get_height(), row_bytes);
    // The kernel writes the pixels into a copy of the frame, which then goes
    // back whole, the bytes between the rows included.
    const auto memory = MemoryHolder::Make(get_command_queue(), pixels, bytes);
    host_pixels::launch_from_texture(*this, texture, memory, row_bytes);
    if (const Error error = memory->get_bytes(pixels, bytes)) {
        throw std::runtime_error(kernel + ": the pixels could not be copied back: " + error.message());
    }
}

RgbaStreamFromTexture::~RgbaStreamFromTexture() = default;

}  // namespace vorlance
