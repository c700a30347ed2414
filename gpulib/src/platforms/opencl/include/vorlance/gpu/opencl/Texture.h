#pragma once
// The texture of the OpenCL backend: one RGBA image object (1D, 2D or 3D) and
// the descriptor it was made from. Made only through TextureHolder::Make.

#include <memory>

#include "vorlance/gpu/common/Holders.h"
#include "vorlance/gpu/opencl/Context.h"

namespace vorlance::opencl {

// Bytes of one channel as this backend stores it; 0 for an unknown format.
size_t bytes_per_channel(TextureDesc::PixelFormat format);
// The OpenCL image channel data type of a pixel format; 0 for an unknown one.
cl_channel_type channel_type(TextureDesc::PixelFormat format);
// The OpenCL image type of a texture type; 0 for an unknown one.
cl_mem_object_type image_type(TextureDesc::Type type);
// The creation flags of an image: the access bits of mem_flags (1 read-write,
// 2 write-only, 4 read-only; every higher bit dropped), plus
// CL_MEM_COPY_HOST_PTR when host data is given.
cl_mem_flags image_flags(int32_t mem_flags, bool with_host_data);

class TextureHolder final : public impl::Texture {
public:
    // from_memory: null (contents left to the runtime), host memory in the
    // packed layout, or with is_device_buffer an OpenCL buffer or 2D image
    // whose contents are copied in. Throws std::runtime_error.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
    ~TextureHolder() override;
    TextureHolder(const TextureHolder&) = delete;
    TextureHolder& operator=(const TextureHolder&) = delete;

    const void* get_command_queue() const override { return context_.get_command_queue(); }
    const void* get_memory() const override { return image_; }
    void* get_memory() override { return image_; }
    // The image handle itself is what a kernel argument receives.
    Argument get_argument() const override { return {&image_, sizeof image_}; }

    cl_mem image() const { return image_; }
    const Context& context() const { return context_; }

private:
    size_t get_channel_bytes() const override { return bytes_per_channel(desc_.pixel_format); }
    const char* no_target_text() const override { return "Target buffer is undefined"; }
    Error download_to_host(void* buffer) const override;
    Error download_to_device(void* buffer) const override;

    Context context_;
    cl_mem image_ = nullptr;
};

}  // namespace vorlance::opencl
