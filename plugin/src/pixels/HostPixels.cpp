/*
 * Moves frames between the host's pixel layouts and RGBA float textures on the GPU. pixel_kernels
 * maps a host format and bit depth to a pair of kernels and their row rules; Buffer2Texture runs
 * the first of the pair and BufferFromTexture the second. Both check the row layout and the
 * frame's byte count before launching anything. Device buffers are used in place and must prove
 * long enough, while host memory goes through a MemoryHolder made with an explicit byte count.
 */
#include "vorlance/plugin/HostPixels.h"

#include <cinttypes>
#include <cstdint>
#include <stdexcept>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/HostPixelRows.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance::plugin {

// Only argb tells 16 bits from 32. For bgra and vuya every depth other than 8 selects the 32-bit
// float kernels, and gpu_bgra and bgra16f ignore bit_depth altogether. An unlisted format gives an
// empty result.
PixelKernels pixel_kernels(int format, int bit_depth) {
    const bool depth8 = bit_depth == 8;
    switch (format) {
        case argb:
            if (depth8) return {"kernel_argb_to_texture_8b", "kernel_texture_to_argb_8b", 1, 4, 1};
            if (bit_depth == 16) return {"kernel_argb_to_texture_16b", "kernel_texture_to_argb_16b", 2, 8, 2};
            return {"kernel_argb_to_texture_32b", "kernel_texture_to_argb_32b", 4, 16, 4};
        case bgra:
            if (depth8) return {"kernel_bgra_to_texture_8b", "kernel_texture_to_bgra_8b", 1, 4, 1};
            return {"kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b", 4, 16, 4};
        case vuya:
            if (depth8) return {"kernel_vuya_to_texture_8b", "kernel_texture_to_vuya_8b", 1, 4, 1};
            return {"kernel_vuya_to_texture_32b", "kernel_texture_to_vuya_32b", 4, 16, 4};
        case gpu_bgra:
            return {"kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b", 4, 16, 4};
        case bgra16f:
            // Half-float rows must start on a whole 8-byte pixel, where the 16-bit argb kernels
            // accept any multiple of a 2-byte channel: row_bytes of 7684 suits argb but not this
            // format.
            return {"kernel_bgra16f_to_texture", "kernel_texture_to_bgra16f", 2, 8, 8};
        default:
            return {};
    }
}

namespace {

// The rows of a frame as its kernel addresses them (host_pixels::check_rows;
// a row starts on a whole channel, or a whole pixel for half floats).
void check_rows(const PixelKernels& kernels, const std::string& kernel, uint64_t width, uint64_t row_bytes) {
    host_pixels::check_rows(kernel, width, row_bytes, kernels.pixel_bytes, kernels.row_unit);
}

// A device buffer is written or read up to its last row's padding.
void check_length(const std::string& kernel, const MemoryHolder& memory, size_t bytes, uint64_t height,
                  uint64_t row_bytes) {
    // A buffer of exactly the frame's size passes, and so does a longer one. The check has to come
    // before the launch, as the kernel would otherwise run past the end of the buffer.
    if (memory.get_length() < bytes) {
        throw std::invalid_argument(format_string("%s: a device buffer of %zu bytes is shorter than %" PRIu64
                                                  " rows of %" PRIu64 " bytes",
                                                  kernel.c_str(), memory.get_length(), height, row_bytes));
    }
}

}  // namespace

// ---- Buffer2Texture

Buffer2Texture::Buffer2Texture(const void* command_queue, const void* buffer, uint64_t width, uint64_t height,
                               uint64_t row_bytes, int format, int bit_depth, bool is_device_buffer,
                               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, pixel_kernels(format, bit_depth).to_texture, wait_until_completed, library_path),
      kernels_(pixel_kernels(format, bit_depth)) {
    set(buffer, width, height, row_bytes, is_device_buffer, false);
}

Buffer2Texture::~Buffer2Texture() = default;

// Also called by the constructor, and can be called again for further frames with the same kernel.
// The checks and allocations work on locals and the members are assigned afterwards, so an
// exception from any of those steps leaves the previous frame's texture and sizes as they were.
void Buffer2Texture::set(const void* buffer, uint64_t width, uint64_t height, uint64_t row_bytes, bool is_device_buffer,
                         bool /*unused*/) {
    // Without a buffer only the layout is recorded: nothing is checked, allocated or launched, and
    // texture_ keeps what it held. After construction with a null buffer get_texture() therefore
    // returns an empty pointer.
    if (buffer == nullptr) {
        width_ = width;
        height_ = height;
        row_bytes_ = row_bytes;
        is_device_buffer_ = is_device_buffer;
        return;
    }
    const std::string& kernel = get_name();
    check_rows(kernels_, kernel, width, row_bytes);
    const size_t bytes = host_pixels::frame_bytes(kernel, height, row_bytes);

    const void* queue = get_command_queue();
    std::shared_ptr<MemoryHolder> memory;
    if (is_device_buffer) {
        // The holder is made without a size, so its own length is what gets compared with the
        // frame.
        memory = MemoryHolder::Make(queue, buffer);
        check_length(kernel, *memory, bytes, height, row_bytes);
    }
    const TextureDesc desc = TextureDesc::rgba32float_2d(width, height);
    std::shared_ptr<TextureHolder> texture = texture_;
    // A frame of the same size reuses the texture. Whoever still holds the pointer from
    // get_texture() then sees the new pixels; after a size change they keep the old texture
    // instead.
    if (!texture || !(texture->get_desc() == desc)) texture = TextureHolder::Make(queue, desc);
    // Host memory is a bare pointer with no length to query, so the byte count computed from the
    // rows is passed along.
    if (!is_device_buffer) memory = MemoryHolder::Make(queue, buffer, bytes);

    width_ = width;
    height_ = height;
    row_bytes_ = row_bytes;
    is_device_buffer_ = is_device_buffer;
    texture_ = std::move(texture);
    memory_ = std::move(memory);
    // Uses the members because the locals were moved from. They also keep the buffer and texture
    // alive after this call, which matters when the launch does not wait for completion.
    host_pixels::launch_to_texture(*this, memory_, texture_, row_bytes_);
}

std::shared_ptr<TextureHolder> Buffer2Texture::get_texture() const {
    return texture_;
}

// ---- BufferFromTexture

BufferFromTexture::BufferFromTexture(const void* command_queue, uint64_t row_bytes, int format, int bit_depth,
                                     void* buffer, const std::shared_ptr<TextureHolder>& source, bool is_device_buffer,
                                     bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, pixel_kernels(format, bit_depth).from_texture, wait_until_completed, library_path),
      row_bytes_(row_bytes),
      is_device_buffer_(is_device_buffer) {
    // The kernel's name, used as the prefix of the error messages below.
    const std::string& kernel = get_name();
    if (buffer == nullptr) throw std::invalid_argument(kernel + ": no buffer to write the texture into");
    if (!source) throw std::invalid_argument(kernel + ": no texture to write");
    // Width and height come from the texture, so the buffer must have room for the whole of it at
    // the given row_bytes.
    const uint64_t height = source->get_height();
    check_rows(pixel_kernels(format, bit_depth), kernel, source->get_width(), row_bytes);
    const size_t bytes = host_pixels::frame_bytes(kernel, height, row_bytes);

    const void* queue = get_command_queue();
    if (is_device_buffer) {
        const auto memory = MemoryHolder::Make(queue, buffer);
        check_length(kernel, *memory, bytes, height, row_bytes);
        // The kernel writes straight into the caller's device buffer, so there is nothing to copy
        // back.
        host_pixels::launch_from_texture(*this, source, memory, row_bytes);
        return;
    }
    // Host memory: the kernel writes the pixels into a copy of the host's
    // rows, which then goes back whole, the bytes between the rows included.
    const auto memory = MemoryHolder::Make(queue, buffer, bytes);
    host_pixels::launch_from_texture(*this, source, memory, row_bytes);
    // The returned Error tests true on failure. A constructor has no return value to report it
    // with, so it becomes an exception.
    if (const Error error = memory->get_bytes(buffer, bytes)) {
        throw std::runtime_error(kernel + ": the pixels could not be copied back: " + error.message());
    }
}

BufferFromTexture::~BufferFromTexture() = default;

}  // namespace vorlance::plugin
