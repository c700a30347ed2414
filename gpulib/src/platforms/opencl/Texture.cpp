/*
 * Creates an OpenCL image from a texture description, fills it from host memory or from another
 * memory object, and copies its pixels back out. The free functions translate the description's
 * format, kind and access bits into the values clCreateImage takes. The constructor either ends
 * with an image that the holder owns or throws, while the two download methods report failure
 * through the returned Error. Codes from creating, querying and copying are recorded as the
 * context's last error.
 */
#include "vorlance/gpu/opencl/Texture.h"

#include <stdexcept>
#include <string>

namespace vorlance::opencl {

// Bytes in one of a pixel's four channels, so an rgba16float pixel takes 4 x 2 = 8 bytes; a value
// outside the enumeration gives 0.
size_t bytes_per_channel(TextureDesc::PixelFormat format) {
    switch (format) {
        case TextureDesc::rgba16float:
            return 2;
        case TextureDesc::rgba32float:
            return 4;
        case TextureDesc::rgba8uint:
            return 1;
        case TextureDesc::rgba16uint:
            return 2;
        case TextureDesc::rgba32uint:
            return 4;
    }
    return 0;
}

cl_channel_type channel_type(TextureDesc::PixelFormat format) {
    switch (format) {
        case TextureDesc::rgba16float:
            return CL_HALF_FLOAT;
        case TextureDesc::rgba32float:
            return CL_FLOAT;
        case TextureDesc::rgba8uint:
            return CL_UNSIGNED_INT8;
        case TextureDesc::rgba16uint:
            return CL_UNSIGNED_INT16;
        case TextureDesc::rgba32uint:
            return CL_UNSIGNED_INT32;
    }
    // 0 is no OpenCL channel type, so an unlisted format makes clCreateImage fail and the
    // constructor throw.
    return 0;
}

cl_mem_object_type image_type(TextureDesc::Type type) {
    switch (type) {
        case TextureDesc::i1d:
            return CL_MEM_OBJECT_IMAGE1D;
        case TextureDesc::i2d:
            return CL_MEM_OBJECT_IMAGE2D;
        case TextureDesc::i3d:
            return CL_MEM_OBJECT_IMAGE3D;
    }
    return 0;
}

// The description's access bits are OpenCL's own.
static_assert(TextureDesc::mem_read_write == CL_MEM_READ_WRITE && TextureDesc::mem_write_only == CL_MEM_WRITE_ONLY &&
              TextureDesc::mem_read_only == CL_MEM_READ_ONLY);

// Bits outside the three access bits are dropped before the runtime sees them: mem_flags 9 with
// host data gives 9 & 7 = 1, then 1 | 32 = 33.
cl_mem_flags image_flags(int32_t mem_flags, bool with_host_data) {
    constexpr int32_t access_bits =
        TextureDesc::mem_read_write | TextureDesc::mem_write_only | TextureDesc::mem_read_only;
    cl_mem_flags flags = cl_mem_flags(mem_flags & access_bits);
    if (with_host_data) flags |= CL_MEM_COPY_HOST_PTR;
    return flags;
}

namespace {
[[noreturn]] void creation_failed(cl_int code) {
    throw std::runtime_error("Unable to create texture: " + std::to_string(code));
}
}  // namespace

// from_memory is a host pointer, or a cl_mem handle when is_device_buffer is true; null leaves the
// image's contents unset. A throwing constructor never reaches the destructor, so each failure
// after creation releases the image itself.
TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : impl::Texture(desc), context_(command_queue) {
    cl_image_format format{CL_RGBA, channel_type(desc_.pixel_format)};
    // Zeroed pitches tell the runtime that host rows are tightly packed: 100 pixels of rgba32float
    // are read as 1600 bytes per row.
    cl_image_desc image_desc{};
    image_desc.image_type = image_type(desc_.type);
    image_desc.image_width = desc_.width;
    image_desc.image_height = desc_.height;
    image_desc.image_depth = desc_.depth;

    void* host = is_device_buffer ? nullptr : const_cast<void*>(from_memory);
    const cl_mem_flags flags = image_flags(desc_.mem_flags, host != nullptr);
    cl_int code = CL_SUCCESS;
    image_ = clCreateImage(context_.get_context(), flags, &format, &image_desc, host, &code);
    context_.set_last_error(code);
    if (code != CL_SUCCESS || image_ == nullptr) {
        image_ = nullptr;
        creation_failed(code);
    }
    if (!is_device_buffer || from_memory == nullptr) return;

    auto source = static_cast<cl_mem>(const_cast<void*>(from_memory));
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {desc_.width, desc_.height, desc_.depth};
    // A cl_mem handle does not show what it refers to, so its type is asked first to choose the
    // matching copy call.
    cl_mem_object_type type = 0;
    code = clGetMemObjectInfo(source, CL_MEM_TYPE, sizeof type, &type, nullptr);
    context_.set_last_error(code);
    if (code == CL_SUCCESS) {
        if (type == CL_MEM_OBJECT_IMAGE2D) {
            // Both copies are only enqueued, and the constructor returns without waiting for them.
            // An image source must have the same format as the new image; a buffer source is read
            // from offset 0 as packed pixels.
            code = clEnqueueCopyImage(context_.queue(), source, image_, origin, origin, region, 0, nullptr, nullptr);
        } else if (type == CL_MEM_OBJECT_BUFFER) {
            code = clEnqueueCopyBufferToImage(context_.queue(), source, image_, 0, origin, region, 0, nullptr, nullptr);
        } else {
            clReleaseMemObject(image_);
            image_ = nullptr;
            throw std::runtime_error("Unable to copy image from object buffer type " + std::to_string(type));
        }
        context_.set_last_error(code);
    }
    // Reached by a failed type query as well as by a copy that was refused.
    if (code != CL_SUCCESS) {
        clReleaseMemObject(image_);
        image_ = nullptr;
        creation_failed(code);
    }
}

// This drops the holder's reference only; the runtime keeps the image until queued commands that
// use it have finished.
TextureHolder::~TextureHolder() {
    if (image_ != nullptr) clReleaseMemObject(image_);
}

// CL_TRUE blocks until the pixels have arrived, so the buffer can be used on return. Rows are
// written without padding: a 64 x 32 x 1 rgba16float texture needs 64 x 32 x 8 = 16384 bytes.
Error TextureHolder::download_to_host(void* buffer) const {
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {desc_.width, desc_.height, desc_.depth};
    const cl_int code =
        clEnqueueReadImage(context_.queue(), image_, CL_TRUE, origin, region, 0, 0, buffer, 0, nullptr, nullptr);
    context_.set_last_error(code);
    if (code != CL_SUCCESS) return Error(error_codes::operation_failed, "Texture could not be read");
    return Error();
}

// Unlike the host download this does not wait: success means the copy was queued, and an error
// during its execution is not reported here. The target must be a buffer object with room for the
// packed pixels from offset 0.
Error TextureHolder::download_to_device(void* target) const {
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {desc_.width, desc_.height, desc_.depth};
    const cl_int code = clEnqueueCopyImageToBuffer(context_.queue(), image_, static_cast<cl_mem>(target), origin,
                                                   region, 0, 0, nullptr, nullptr);
    context_.set_last_error(code);
    if (code != CL_SUCCESS) return Error(error_codes::operation_failed, "Texture could not be copied to device");
    return Error();
}

}  // namespace vorlance::opencl
