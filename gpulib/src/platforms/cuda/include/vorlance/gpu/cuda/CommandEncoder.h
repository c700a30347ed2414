#pragma once
// The CUDA command encoder: collects the arguments of one launch as pointers to
// boxed copies of their device-side values, and computes square-block launch
// geometry. A new encoder serves each launch and frees its boxes afterwards.

#include <cuda.h>
#include <cuda_runtime.h>

#include <memory>
#include <vector>

#include "vorlance/gpu/CommandEncoder.h"

namespace vorlance::cuda {

class Function;

// Matrices reach the device as their elements in the host matrix's storage
// order (column by column), zero-initialised.
union encode_float2x2 {
    float entries[4];
};
union encode_float3x3 {
    float entries[9];
};
union encode_float4x4 {
    float entries[16];
};

class CommandEncoder final : public vorlance::CommandEncoder {
public:
    CommandEncoder(CUfunction kernel, Function* function);

    using vorlance::CommandEncoder::ask_compute_size;
    using vorlance::CommandEncoder::set;

    size_t get_block_max_size() const override;
    // Square blocks of E x E threads, E the device's maximum of resident blocks
    // per multiprocessor; grid (ceil(W / E), ceil(H / E), D).
    ComputeSize ask_compute_size(size_t width, size_t height, size_t depth) const override;

    // The 236-byte CUDA form of the stream-space record.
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

    // Throws std::runtime_error naming the kernel and the first of its declared
    // parameters that was never bound (an empty buffer holder leaves its index
    // unbound), or the first index bound beyond the parameters it declares:
    // the driver would otherwise read a parameter through a null pointer or
    // from beyond the argument array, or drop the extra value unnoticed.
    void check_arguments() const;

    // Entry i points at the value of argument i; handed to the driver as the
    // kernel-parameter array.
    std::vector<void*> args_;

private:
    template <class T>
    void box(const T& value, int index);
    void place(int index, std::shared_ptr<const void> box, void* value);

    CUfunction kernel_;
    Function* function_;
    std::vector<std::shared_ptr<const void>> boxes_;
};

}  // namespace vorlance::cuda
