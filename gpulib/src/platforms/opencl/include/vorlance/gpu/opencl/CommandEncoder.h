#pragma once
// The command encoder of the OpenCL backend: every set goes straight to
// clSetKernelArg on the function's kernel object, and the launch geometry is
// fitted to the kernel's work-group limit on its device.
//
// What reaches the device: flags as 32-bit 0 or 1, three-lane vectors as 16
// bytes with a zero fourth lane (the size and alignment of the device's
// three-component types), matrices in their storage order (column by column),
// textures and buffers as their 8-byte cl_mem handles.
//
// Arguments set on a cl_kernel stay set until they are set again, and the
// kernel object is shared by every function of its name on its queue. So each
// launch binds through an encoder of its own that records which of the
// kernel's declared arguments it bound, and the launch is refused when one is
// missing: a pass run without its source would otherwise read the image handle
// of an earlier launch, which may already have been released.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/opencl/cl.h"

namespace vorlance::opencl {

class CommandEncoder : public vorlance::CommandEncoder {
public:
    // kernel may be null; every set then fails with the null-kernel messages.
    // argument_count is the number of arguments the kernel declares
    // (CL_KERNEL_NUM_ARGS); an index at or beyond it is refused when bound.
    CommandEncoder(cl_kernel kernel, const std::string& kernel_name, cl_device_id device, cl_uint argument_count);

    // The work-group geometry for a work-group limit m:
    //   m <= 256: (16, m / 16); 256 < m <= 1024: (m / 16, 16); m > 1024: (m / 32, 32),
    // with every block dimension at least 1, so a limit below 16 gives (m, 1).
    // The global size rounds width and height up to whole work-groups.
    static ComputeSize compute_size_for(size_t max_block, size_t width, size_t height, size_t depth);

    // CL_KERNEL_WORK_GROUP_SIZE of the kernel on the device; a failing query
    // throws instead of handing an undefined limit to the geometry.
    size_t get_block_max_size() const override;
    using vorlance::CommandEncoder::ask_compute_size;
    ComputeSize ask_compute_size(size_t width, size_t height, size_t depth) const override;

    using vorlance::CommandEncoder::set;
    // The 240-byte OpenCL form of the stream-space record.
    void set(const StreamSpace& space, int index) override;
    void set(const math::int4& value, int index) override;
    void set(const math::int3& value, int index) override;
    void set(const math::int2& value, int index) override;
    void set(const math::uint4& value, int index) override;
    void set(const math::uint3& value, int index) override;
    void set(const math::uint2& value, int index) override;
    void set(const math::float4x4& value, int index) override;
    void set(const math::float3x3& value, int index) override;
    void set(const math::float2x2& value, int index) override;
    void set(const math::float4& value, int index) override;
    void set(const math::float3& value, int index) override;
    void set(const math::float2& value, int index) override;
    void set(float value, int index) override;
    void set(const void* bytes, size_t length, int index) override;
    void set(const std::shared_ptr<MemoryHolder>& buffer, int index) override;
    void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

    cl_kernel kernel() const { return kernel_; }
    cl_uint argument_count() const { return argument_count_; }

    // Throws std::runtime_error "Argument <i> of kernel <name> is not set" for
    // the first declared argument this encoder did not bind. An empty buffer
    // holder and a failed set leave their index unbound.
    void check_arguments() const;

private:
    // Refuses a negative index and one at or beyond the declared count, before
    // the runtime is asked.
    void check_index(int index) const;

    cl_kernel kernel_;
    const std::string& kernel_name_;
    cl_device_id device_;
    cl_uint argument_count_;
    // One entry per declared argument, sized once at construction so that the
    // setters allocate nothing.
    std::vector<bool> bound_;
};

}  // namespace vorlance::opencl
