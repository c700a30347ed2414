#pragma once
// The hosts' pixel buffers and the pipeline's textures: Buffer2Texture turns
// a frame in a host's layout into a four-channel float texture (red, green,
// blue, alpha), BufferFromTexture writes a texture back into a buffer of that
// layout. Each is one launch of a conversion kernel of the GPU library
// (vorlance/gpu/kernels/host_pixels), one work item per pixel.
//
// The buffer is either host memory or a device buffer of the command queue's
// device, which may be a host's own (a cl_mem of its context, a CUDA device
// pointer anywhere inside an allocation): it is wrapped without a copy and
// stays the host's.
//
// Before anything is launched the frame is checked against its buffer: rows
// narrower than the width, row bytes that are not a whole number of channels
// or do not fit the kernels' 32-bit argument, and a device buffer shorter
// than height x row bytes are refused with std::invalid_argument. A host
// buffer's length cannot be seen; it must hold height x row bytes.

#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::plugin {

// The host pixel layouts; with a bit depth a layout selects the kernels.
enum AdobePxFormat : int {
    argb = 0,      // alpha, red, green, blue: 8, 16 (white 32768) or 32-bit float channels
    bgra = 1,      // blue, green, red, alpha: 8 or 32-bit float
    vuya = 2,      // V, U, Y, alpha: 8 or 32-bit float
    gpu_bgra = 3,  // the hosts' GPU frames: BGRA of 32-bit floats, whatever the depth
    bgra16f = 4,   // the second host's half-float GPU frames: BGRA of halves, whatever the depth
};

// The kernels of a layout and depth and the buffer they address. The depth
// is a bit count: 8 selects the 8-bit kernels, 16 the 16-bit ones for argb
// only, every other value the 32-bit float ones. A layout outside the
// enumeration has empty names (the kernel lookup then fails) and no sizes.
struct PixelKernels {
    std::string to_texture;
    std::string from_texture;
    uint32_t channel_bytes = 0;  // one channel: 1, 2 or 4 (2 for a half)
    uint32_t pixel_bytes = 0;    // one pixel: four channels
    // What a row length must be a multiple of: the channel, or for half
    // floats the pixel, which their kernels index as a whole.
    uint32_t row_unit = 0;
};
PixelKernels pixel_kernels(int format, int bit_depth);

class Buffer2Texture : public Function {
public:
    // Makes the function of the layout's kernel, then set(buffer, width,
    // height, row_bytes, is_device_buffer, false): with a buffer, the kernel
    // has been launched when this returns (and has finished when
    // wait_until_completed is set).
    Buffer2Texture(const void* command_queue, const void* buffer, uint64_t width, uint64_t height, uint64_t row_bytes,
                   int format, int bit_depth, bool is_device_buffer, bool wait_until_completed,
                   const std::string& library_path);
    ~Buffer2Texture() override;

    // Stores the frame's sizes. With a buffer it checks the frame against it,
    // makes the texture (or keeps the one held when its description is the
    // same), puts the buffer on the device (a device buffer is wrapped, host
    // memory of height x row_bytes bytes is copied) and launches the kernel.
    // A null buffer does nothing else. `unused` is not read. A refused frame
    // throws std::invalid_argument and leaves the object as it was.
    void set(const void* buffer, uint64_t width, uint64_t height, uint64_t row_bytes, bool is_device_buffer,
             bool unused);

    // The texture the pixels went to; empty before the first set with a buffer.
    virtual std::shared_ptr<TextureHolder> get_texture() const;

    uint64_t get_width() const { return width_; }
    uint64_t get_height() const { return height_; }
    uint64_t get_row_bytes() const { return row_bytes_; }

private:
    PixelKernels kernels_;
    uint64_t width_ = 0;
    uint64_t height_ = 0;
    uint64_t row_bytes_ = 0;
    bool is_device_buffer_ = false;
    std::shared_ptr<TextureHolder> texture_;
    std::shared_ptr<MemoryHolder> memory_;
};

class BufferFromTexture : public Function {
public:
    // Writes `source` into `buffer` in the layout, at once: a device buffer
    // (is_device_buffer) is wrapped and written by the kernel; host memory
    // gets the texture converted on the device in a buffer of height x
    // row_bytes bytes, first filled from the host's buffer so that the bytes
    // between the rows come back as they were, then copied back whole. The
    // texture's size is the frame's. A null buffer or source, or a frame the
    // buffer cannot hold, throws std::invalid_argument before any launch.
    BufferFromTexture(const void* command_queue, uint64_t row_bytes, int format, int bit_depth, void* buffer,
                      const std::shared_ptr<TextureHolder>& source, bool is_device_buffer, bool wait_until_completed,
                      const std::string& library_path);
    ~BufferFromTexture() override;

    uint64_t get_row_bytes() const { return row_bytes_; }
    bool get_is_device_buffer() const { return is_device_buffer_; }

private:
    uint64_t row_bytes_;
    bool is_device_buffer_;
};

}  // namespace vorlance::plugin
