/*
 * Validates the layout of pixel rows in host memory and launches the kernels that move such rows
 * to and from textures. check_rows and frame_bytes throw std::invalid_argument with the kernel's
 * name in the text. The two launch functions differ only in their binding indices, which come from
 * the header shared with the kernels, and both go through one helper.
 */
#include "vorlance/gpu/HostPixelRows.h"

#include <cinttypes>
#include <limits>
#include <stdexcept>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/kernels/shared/host_pixels"

namespace vorlance::host_pixels {

// The 32-bit limit exists because the kernels receive the row length as a uint32_t. Both
// pixel_bytes and row_unit must be nonzero, as they are divisors here.
void check_rows(const std::string& kernel, uint64_t width, uint64_t row_bytes, uint32_t pixel_bytes,
                uint32_t row_unit) {
    if (row_bytes > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument(
            format_string("%s: row bytes %" PRIu64 " do not fit in 32 bits", kernel.c_str(), row_bytes));
    }
    // Dividing instead of multiplying width by pixel_bytes cannot overflow. With 4-byte pixels, a
    // row of 19 bytes holds 19 / 4 = 4 pixels, so a width of 5 is refused, while 20 bytes pass.
    if (width > row_bytes / pixel_bytes) {
        throw std::invalid_argument(format_string("%s: rows of %" PRIu64 " bytes cannot hold %" PRIu64
                                                  " pixels of %u bytes",
                                                  kernel.c_str(), row_bytes, width, pixel_bytes));
    }
    if (row_bytes % row_unit != 0) {
        throw std::invalid_argument(
            format_string("%s: row bytes %" PRIu64 " are not a multiple of %u", kernel.c_str(), row_bytes, row_unit));
    }
}

size_t frame_bytes(const std::string& kernel, uint64_t height, uint64_t row_bytes) {
    uint64_t bytes = 0;
    // The product is checked in 64 bits first, then against size_t, which may be narrower. 1080
    // rows of 7680 bytes give 8294400.
    if (__builtin_mul_overflow(height, row_bytes, &bytes) || bytes > std::numeric_limits<size_t>::max()) {
        throw std::invalid_argument(format_string("%s: %" PRIu64 " rows of %" PRIu64 " bytes exceed the address space",
                                                  kernel.c_str(), height, row_bytes));
    }
    return static_cast<size_t>(bytes);
}

namespace {

void launch(Function& function, const std::shared_ptr<MemoryHolder>& memory, int buffer_index,
            const std::shared_ptr<TextureHolder>& texture, int texture_index, uint64_t row_bytes, int row_index) {
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(memory, buffer_index);
        encoder.set(texture, texture_index);
        // The cast would silently cut a larger value, so check_rows has to have accepted row_bytes
        // before the launch.
        encoder.set(static_cast<uint32_t>(row_bytes), row_index);
        return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
    });
}

}  // namespace

void launch_to_texture(Function& function, const std::shared_ptr<MemoryHolder>& memory,
                       const std::shared_ptr<TextureHolder>& texture, uint64_t row_bytes) {
    launch(function, memory, VRLN_HostPixelsToTexture_buffer, texture, VRLN_HostPixelsToTexture_texture, row_bytes,
           VRLN_HostPixelsToTexture_row_bytes);
}

void launch_from_texture(Function& function, const std::shared_ptr<TextureHolder>& texture,
                         const std::shared_ptr<MemoryHolder>& memory, uint64_t row_bytes) {
    launch(function, memory, VRLN_HostPixelsFromTexture_buffer, texture, VRLN_HostPixelsFromTexture_texture, row_bytes,
           VRLN_HostPixelsFromTexture_row_bytes);
}

}  // namespace vorlance::host_pixels
