/*
 * Takes a command queue, asks it for its device and context, and reports the largest textures that
 * device allows. Each query stores its result code in last_error_ before a failure throws, so the
 * code outlasts the call that produced it.
 */
#include "vorlance/gpu/opencl/Context.h"

#include <stdexcept>

namespace vorlance::opencl {

Context::Context(const void* command_queue) : command_queue_(command_queue) {
    cl_int code = clGetCommandQueueInfo(queue(), CL_QUEUE_DEVICE, sizeof device_, &device_, nullptr);
    last_error_ = code;
    if (code != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL the device");
    code = clGetCommandQueueInfo(queue(), CL_QUEUE_CONTEXT, sizeof context_, &context_, nullptr);
    last_error_ = code;
    if (code != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
}

// Only type 2 reads the 3D limits; other values, one-dimensional textures included, get the 2D
// width and height with a depth of 1.
TextureLimits Context::get_max_texture_size(int type) const {
    const bool three_d = type == 2;
    const cl_device_info queries[3] = {
        three_d ? cl_device_info(CL_DEVICE_IMAGE3D_MAX_WIDTH) : cl_device_info(CL_DEVICE_IMAGE2D_MAX_WIDTH),
        three_d ? cl_device_info(CL_DEVICE_IMAGE3D_MAX_HEIGHT) : cl_device_info(CL_DEVICE_IMAGE2D_MAX_HEIGHT),
        // The depth of a 3D texture has its own limit, which can be smaller
        // than the width (a device may allow 2048 x 2048 x 256). Planar
        // textures have no depth beyond one slice.
        three_d ? cl_device_info(CL_DEVICE_IMAGE3D_MAX_DEPTH) : cl_device_info(0),
    };
    size_t values[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        // A query of 0 marks a size with no limit to ask for, which keeps its preset value.
        if (queries[i] == 0) continue;
        const cl_int code = clGetDeviceInfo(device_, queries[i], sizeof(size_t), &values[i], nullptr);
        last_error_ = code;
        if (code != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
    }
    return TextureLimits{values[0], values[1], values[2]};
}

TextureSize Context::get_max_texture_size(TextureDesc::Type type) const {
    // The cast relies on the 3D enumerator having the value 2 that the int overload tests for.
    const TextureLimits limits = get_max_texture_size(static_cast<int>(type));
    return TextureSize{limits.width, limits.height, limits.depth};
}

}  // namespace vorlance::opencl
