#pragma once
// The CUDA texture: one wrapper of the nvcc::texture family (an array with a
// surface object for writes and a texture object for reads) and the
// description it was made with.
//
// Host layout of the contents, for uploads and downloads alike: height x depth
// rows of width texels, packed at the bytes the device stores per texel: 16 for
// rgba32float and rgba32uint, 8 for rgba16uint, 4 for rgba8uint; half floats
// take 8 bytes (four 16-bit halves) where the device holds 16-bit channels (two
// and three dimensions on compute capability 5 and later) and 16 (four floats)
// elsewhere. get_length() counts exactly these bytes.

#include <memory>
#include <vector>

#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/TextureWrappers.h"

namespace vorlance::cuda {

class TextureHolder final : public vorlance::TextureHolder, public Context {
public:
    // Throws texture::memory_exception when the texture cannot be made or
    // filled; nothing stays allocated then.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
    ~TextureHolder() override;

    using vorlance::TextureHolder::get_bytes;

    const void* get_command_queue() const override;
    const void* get_memory() const override;
    void* get_memory() override;
    Error get_bytes(void* buffer, size_t length) const override;
    Error get_bytes(DeviceBuffer target) const override;
    size_t get_width() const override { return desc_.width; }
    size_t get_height() const override { return desc_.height; }
    size_t get_depth() const override { return desc_.depth; }
    size_t get_channels() const override { return desc_.channels; }
    size_t get_length() const override;
    TextureDesc::PixelFormat get_pixel_format() const override { return desc_.pixel_format; }
    TextureDesc::Type get_type() const override { return desc_.type; }
    TextureDesc get_desc() const override { return desc_; }

    const nvcc::texture& wrapper() const { return *mem_; }

private:
    void upload(const void* from_memory, bool is_device_buffer);
    Error download(void* target, cudaMemcpyKind kind) const;

    TextureDesc desc_;
    std::unique_ptr<nvcc::texture> mem_;
};

}  // namespace vorlance::cuda
