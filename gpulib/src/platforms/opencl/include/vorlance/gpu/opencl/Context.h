#pragma once
// What every OpenCL object made on a command queue carries: the queue, its
// device and its context. The three handles are borrowed, never retained or
// released; the queue must outlive every object built on it.

#include <cstddef>
#include <cstdint>

#include "vorlance/gpu/common/Driver.h"
#include "vorlance/gpu/opencl/cl.h"

namespace vorlance::opencl {

struct TextureLimits {
    size_t width = 0;
    size_t height = 0;
    size_t depth = 0;
};

// Texture kinds as the GPU library numbers them: 0 one-, 1 two-, 2 three-dimensional.
class Context : public driver::Queue {
public:
    explicit Context(const void* command_queue);

    const void* get_command_queue() const override { return command_queue_; }
    const void* get_context_handle() const override { return context_; }
    cl_command_queue queue() const { return static_cast<cl_command_queue>(const_cast<void*>(command_queue_)); }
    cl_device_id get_device_id() const { return device_; }
    cl_context get_context() const { return context_; }
    int32_t last_error() const { return last_error_; }

    // The device's largest image of the kind. One-dimensional textures are
    // bounded by the two-dimensional limits (and take the 2D height as their
    // height); the depth of two- and one-dimensional kinds is 1.
    TextureLimits get_max_texture_size(int type) const;
    TextureSize get_max_texture_size(TextureDesc::Type type) const override;

    // Const because the read-back and copy operations of a texture, which
    // callers see as const, record their results here as well.
    void set_last_error(cl_int code) const { last_error_ = code; }

private:
    const void* command_queue_;
    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    mutable int32_t last_error_ = 0;
};

}  // namespace vorlance::opencl
