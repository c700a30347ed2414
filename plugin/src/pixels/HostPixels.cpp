#include "vorlance/plugin/HostPixels.h"

#include <cinttypes>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/TextureDesc.h"
#include "vorlance/gpu/kernels/shared/host_pixels"

namespace vorlance::plugin {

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
            return {"kernel_bgra16f_to_texture", "kernel_texture_to_bgra16f", 2, 8, 8};
        default:
            return {};
    }
}

namespace {

// The rows of a frame as its kernel addresses them: the row bytes reach the
// device as a 32-bit value, every row holds the width's pixels, and a row
// starts on a whole channel (a whole pixel for half floats), since the
// kernels count the row's start in channels. A bottom-up frame's negative
// row bytes, handed on without turning the frame around, arrive as a value
// far above 32 bits and are refused here too.
void check_rows(const PixelKernels& kernels, const std::string& kernel, uint64_t width, uint64_t row_bytes) {
    if (row_bytes > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument(
            format_string("%s: row bytes %" PRIu64 " do not fit in 32 bits", kernel.c_str(), row_bytes));
    }
    if (width > row_bytes / kernels.pixel_bytes) {
        throw std::invalid_argument(format_string("%s: rows of %" PRIu64 " bytes cannot hold %" PRIu64
                                                  " pixels of %u bytes",
                                                  kernel.c_str(), row_bytes, width, kernels.pixel_bytes));
    }
    if (row_bytes % kernels.row_unit != 0) {
        throw std::invalid_argument(format_string("%s: row bytes %" PRIu64 " are not a multiple of %u", kernel.c_str(),
                                                  row_bytes, kernels.row_unit));
    }
}

// height x row_bytes, the bytes the frame spans in its buffer.
size_t frame_bytes(const std::string& kernel, uint64_t height, uint64_t row_bytes) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(height, row_bytes, &bytes) || bytes > std::numeric_limits<size_t>::max()) {
        throw std::invalid_argument(format_string("%s: %" PRIu64 " rows of %" PRIu64 " bytes exceed the address space",
                                                  kernel.c_str(), height, row_bytes));
    }
    return static_cast<size_t>(bytes);
}

// A device buffer is written or read up to its last row's padding.
void check_length(const std::string& kernel, const MemoryHolder& memory, size_t bytes, uint64_t height,
                  uint64_t row_bytes) {
    if (memory.get_length() < bytes) {
        throw std::invalid_argument(format_string("%s: a device buffer of %zu bytes is shorter than %" PRIu64
                                                  " rows of %" PRIu64 " bytes",
                                                  kernel.c_str(), memory.get_length(), height, row_bytes));
    }
}

// The texture of a frame: the description's defaults are the pipeline's
// (depth 1, four float32 channels, two-dimensional, read-write, no label).
TextureDesc frame_desc(uint64_t width, uint64_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return desc;
}

// One launch over the texture: buffer and texture at their indices, the row
// bytes as a 32-bit value (check_rows has seen that it fits).
template <class Indices>
void launch(Function& function, const std::shared_ptr<MemoryHolder>& memory,
            const std::shared_ptr<TextureHolder>& texture, uint64_t row_bytes, Indices indices) {
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(memory, indices.buffer);
        encoder.set(texture, indices.texture);
        encoder.set(static_cast<uint32_t>(row_bytes), indices.row_bytes);
        return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
    });
}

struct ToTextureIndices {
    int buffer = VRLN_HostPixelsToTexture_buffer;
    int texture = VRLN_HostPixelsToTexture_texture;
    int row_bytes = VRLN_HostPixelsToTexture_row_bytes;
};
struct FromTextureIndices {
    int buffer = VRLN_HostPixelsFromTexture_buffer;
    int texture = VRLN_HostPixelsFromTexture_texture;
    int row_bytes = VRLN_HostPixelsFromTexture_row_bytes;
};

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

void Buffer2Texture::set(const void* buffer, uint64_t width, uint64_t height, uint64_t row_bytes, bool is_device_buffer,
                         bool /*unused*/) {
    if (buffer == nullptr) {
        width_ = width;
        height_ = height;
        row_bytes_ = row_bytes;
        is_device_buffer_ = is_device_buffer;
        return;
    }
    const std::string& kernel = get_name();
    check_rows(kernels_, kernel, width, row_bytes);
    const size_t bytes = frame_bytes(kernel, height, row_bytes);

    const void* queue = get_command_queue();
    std::shared_ptr<MemoryHolder> memory;
    if (is_device_buffer) {
        memory = MemoryHolder::Make(queue, buffer);
        check_length(kernel, *memory, bytes, height, row_bytes);
    }
    const TextureDesc desc = frame_desc(width, height);
    std::shared_ptr<TextureHolder> texture = texture_;
    if (!texture || !(texture->get_desc() == desc)) texture = TextureHolder::Make(queue, desc);
    if (!is_device_buffer) memory = MemoryHolder::Make(queue, buffer, bytes);

    width_ = width;
    height_ = height;
    row_bytes_ = row_bytes;
    is_device_buffer_ = is_device_buffer;
    texture_ = std::move(texture);
    memory_ = std::move(memory);
    launch(*this, memory_, texture_, row_bytes_, ToTextureIndices{});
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
    const std::string& kernel = get_name();
    if (buffer == nullptr) throw std::invalid_argument(kernel + ": no buffer to write the texture into");
    if (!source) throw std::invalid_argument(kernel + ": no texture to write");
    const uint64_t height = source->get_height();
    check_rows(pixel_kernels(format, bit_depth), kernel, source->get_width(), row_bytes);
    const size_t bytes = frame_bytes(kernel, height, row_bytes);

    const void* queue = get_command_queue();
    if (is_device_buffer) {
        const auto memory = MemoryHolder::Make(queue, buffer);
        check_length(kernel, *memory, bytes, height, row_bytes);
        launch(*this, memory, source, row_bytes, FromTextureIndices{});
        return;
    }
    // Host memory: the kernel writes the pixels into a copy of the host's
    // rows, which then goes back whole, the bytes between the rows included.
    const auto memory = MemoryHolder::Make(queue, buffer, bytes);
    launch(*this, memory, source, row_bytes, FromTextureIndices{});
    if (const Error error = memory->get_bytes(buffer, bytes)) {
        throw std::runtime_error(kernel + ": the pixels could not be copied back: " + error.message());
    }
}

BufferFromTexture::~BufferFromTexture() = default;

}  // namespace vorlance::plugin
