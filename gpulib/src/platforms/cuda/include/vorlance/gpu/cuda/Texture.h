#pragma once
// The CUDA texture: one texture of the nvcc::texture families (an array with
// a surface object for writes and a texture object for reads, and the view a
// kernel receives) and the description it was made with.
//
// Host layout of the contents, for uploads and downloads alike: height x depth
// rows of width texels, packed at the bytes the device stores per texel: 16 for
// rgba32float and rgba32uint, 8 for rgba16uint, 4 for rgba8uint; half floats
// take 8 bytes (four 16-bit halves) where the device holds 16-bit channels (two
// and three dimensions on compute capability 5 and later) and 16 (four floats)
// elsewhere. get_length() counts exactly these bytes.

#include <memory>

#include "vorlance/gpu/common/Holders.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/TextureWrappers.h"

namespace vorlance::cuda {

class TextureHolder final : public impl::Texture {
public:
    // Throws texture::memory_exception when the texture cannot be made or
    // filled; nothing stays allocated then.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
    ~TextureHolder() override;

    const void* get_command_queue() const override { return context_.get_command_queue(); }
    // The texture's view (a VRLN_Texture1d, 2d or 3d): the bytes a kernel
    // argument receives.
    const void* get_memory() const override { return mem_->get_view(); }
    void* get_memory() override { return const_cast<void*>(mem_->get_view()); }
    Argument get_argument() const override { return {mem_->get_view(), mem_->get_view_size()}; }

    const nvcc::texture& wrapper() const { return *mem_; }
    nvcc::texture& wrapper() { return *mem_; }
    const Context& context() const { return context_; }

private:
    size_t get_channel_bytes() const override { return mem_->texel_bytes() / 4; }
    const char* no_target_text() const override { return "Target buffer undefined"; }
    Error download_to_host(void* buffer) const override { return download(buffer, cudaMemcpyDeviceToHost); }
    Error download_to_device(void* buffer) const override { return download(buffer, cudaMemcpyDeviceToDevice); }

    void upload(const void* from_memory, bool is_device_buffer);
    Error download(void* target, cudaMemcpyKind kind) const;

    Context context_;
    std::unique_ptr<nvcc::texture> mem_;
};

}  // namespace vorlance::cuda
