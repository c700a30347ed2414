#pragma once
// The arguments of one launch, the command encoder that every binder of either
// backend is handed.
//
// Each argument is kept as bytes: values are copied into the list's own
// storage (no allocation for the sizes kernels take), textures and buffers are
// referred to in their holders, which the list keeps alive until the launch.
// A binding is checked as it is made, against what the kernel declares: an
// index beyond its parameters, and a size other than the parameter's where the
// runtime tells the sizes (CUDA), are refused with the backend's texts.
// check() then refuses a launch that leaves a declared parameter unbound: the
// driver would read it through a null pointer (CUDA) or take the value an
// earlier launch left on the shared kernel object (OpenCL).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/common/Driver.h"

namespace vorlance::impl {

class Arguments final : public CommandEncoder {
public:
    using Kind = driver::ArgumentKind;

    // What index i holds: `size` bytes at `bytes`.
    struct Entry {
        const void* bytes = nullptr;
        size_t size = 0;
        Kind kind = Kind::unset;
    };

    Arguments(const driver::Queue& queue, const driver::Kernel& kernel, const std::string& kernel_name);
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    size_t get_block_max_size() const override;
    using CommandEncoder::ask_compute_size;
    ComputeSize ask_compute_size(size_t width, size_t height, size_t depth) const override;

    using CommandEncoder::set;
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
    // An empty pointer, or a holder without memory, binds nothing.
    void set(const std::shared_ptr<MemoryHolder>& buffer, int index) override;
    void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

    // Throws std::runtime_error "Argument <i> of kernel <name> is not set" for
    // the first declared parameter left unbound.
    void check() const;

    // The kernel's declared parameters, each bound once check() has passed.
    size_t size() const { return kernel_.parameter_sizes.size(); }
    const Entry& at(size_t index) const { return index < inline_count ? entries_[index] : more_[index - inline_count]; }
    const std::string& kernel_name() const { return kernel_name_; }

private:
    static constexpr size_t inline_count = 32;
    static constexpr size_t inline_bytes = 1024;
    static constexpr size_t inline_holders = 8;

    // Checks the index and size against the declaration and records the entry.
    void bind(int index, const void* bytes, size_t size, Kind kind);
    // Copies a value into the list's storage and binds the copy.
    void bind_copy(int index, const void* bytes, size_t size);
    void keep(std::shared_ptr<const void> holder);
    Entry& entry(size_t index);

    const driver::Queue& queue_;
    const driver::Kernel& kernel_;
    const std::string& kernel_name_;

    std::array<Entry, inline_count> entries_{};
    std::vector<Entry> more_;
    alignas(16) unsigned char storage_[inline_bytes];
    size_t used_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> large_values_;
    std::array<std::shared_ptr<const void>, inline_holders> holders_{};
    size_t held_ = 0;
    std::vector<std::shared_ptr<const void>> more_holders_;
};

}  // namespace vorlance::impl
