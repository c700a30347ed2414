#pragma once
// The texture of the OpenCL backend: one RGBA image object (1D, 2D or 3D) and
// the descriptor it was made from. Made only through TextureHolder::Make.

#include <memory>

#include "vorlance/gpu/Texture.h"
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

class TextureHolder : public vorlance::TextureHolder, public Context {
public:
    // from_memory: null (contents left to the runtime), host memory in the
    // packed layout, or with is_device_buffer an OpenCL buffer or 2D image
    // whose contents are copied in. Throws std::runtime_error.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
    ~TextureHolder() override;
    TextureHolder(const TextureHolder&) = delete;
    TextureHolder& operator=(const TextureHolder&) = delete;

    using vorlance::TextureHolder::get_bytes;

    const void* get_command_queue() const override { return Context::get_command_queue(); }
    const void* get_memory() const override { return image_; }
    void* get_memory() override { return image_; }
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

    cl_mem image() const { return image_; }

private:
    TextureDesc desc_;
    cl_mem image_ = nullptr;
    bool owns_ = true;
};

}  // namespace vorlance::opencl
