#pragma once
// Colour channels as plain float buffers: a texture split into up to four
// single-channel device buffers (one per channel, each at its own scale of the
// image size), optionally through a log or power transform, and joined back.
//
// Typical use, as the separable image kernels do it: a ChannelsInput over the
// source and its process(); a pass per channel over get_channels(); then a
// ChannelsOutput over the destination with the same holder and the transform's
// direction reversed, and its process().

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/foundation/Math.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MathTypes.h"

namespace vorlance {

class MemoryHolder;

// The transform kinds and directions as the device code numbers them.
enum VRLN_TransformType : int32_t {
    VRLN_log_linear = 0,
    VRLN_pow_linear = 1,
};

enum VRLN_TransformDirection : int32_t {
    VRLN_Forward = 0,
    VRLN_Inverse = 1,
    VRLN_None = 2,
};

struct ChannelsDesc {
    // Factor from the image size to one channel's buffer size.
    struct Scale {
        float x = 1.f;
        float y = 1.f;
    };

    size_t width = 0;
    size_t height = 0;
    // Red, green, blue, alpha.
    std::array<Scale, 4> scale{};
};

struct ChannelsTransform {
    VRLN_TransformType type = VRLN_log_linear;
    math::float4 slope{0.f, 0.f, 0.f, 0.f};
    math::float4 offset{1.f, 1.f, 1.f, 1.f};
    // Per channel: transform this channel.
    math::bool4 enabled;
    VRLN_TransformDirection direction = VRLN_None;
    // The per-channel flags take effect when splitting (input) and when joining (output).
    bool input_enabled = true;
    bool output_enabled = true;
};

// Up to four buffers of 32-bit floats. A channel that is inactive, or whose
// scaled size is 0, has no buffer. A channel index of 4 or more throws
// std::out_of_range. The buffers are device-only (memory_device_only): only
// kernels use them, and in the OpenCL build the host cannot read them back.
class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
public:
    virtual size_t get_width(unsigned index) const = 0;
    virtual size_t get_height(unsigned index) const = 0;
    virtual ChannelsDesc::Scale get_scale(unsigned index) const = 0;
    virtual ChannelsDesc get_desc() const = 0;
    virtual const std::shared_ptr<MemoryHolder>& get_channel(unsigned index) const = 0;
    virtual std::shared_ptr<MemoryHolder>& get_channel(unsigned index) = 0;
    virtual size_t size() const = 0;  // always 4
    virtual ~ChannelsHolder() = default;

    // Channel i measures floor(width x scale[i].x) by floor(height x scale[i].y)
    // floats (computed in float). A scale that is negative or not finite is
    // refused with std::invalid_argument.
    static std::shared_ptr<ChannelsHolder> Make(const void* command_queue, const ChannelsDesc& desc,
                                                const std::array<bool, 4>& active);
};

namespace impl {
struct ChannelsInputImpl;
struct ChannelsOutputImpl;
}  // namespace impl

// Splits its source into channel buffers with "image_to_one_channel". The
// buffers are made at the first process() and kept while the source keeps its
// size. It has no destination.
class ChannelsInput : public Kernel {
public:
    ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const ChannelsTransform& transform, const std::array<ChannelsDesc::Scale, 4>& scale,
                  const std::array<bool, 4>& active, bool wait_until_completed, const std::string& library_path);

    using Kernel::process;
    // Throws std::runtime_error naming the kernel when there is no source.
    void process() override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    // Stores an empty destination whatever it is given.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    virtual void set_transform(const ChannelsTransform& transform);
    virtual const ChannelsTransform& get_transform() const;

    // Empty before the first process() and after a source of another size.
    const std::shared_ptr<ChannelsHolder>& get_channels() const;

private:
    std::shared_ptr<impl::ChannelsInputImpl> input_;
};

// Writes channel buffers back into its destination with "one_channel_to_image",
// one channel after the other; each launch keeps the other channels of every
// texel. It has no source.
class ChannelsOutput : public Kernel {
public:
    ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                   const std::shared_ptr<ChannelsHolder>& channels, const ChannelsTransform& transform,
                   bool wait_until_completed, const std::string& library_path);

    using Kernel::process;
    // Throws std::runtime_error naming the kernel when there is no holder or no
    // destination.
    void process() override;
    // Stores an empty source whatever it is given.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    virtual void set_transform(const ChannelsTransform& transform);
    virtual void set_channels(const std::shared_ptr<ChannelsHolder>& channels);
    virtual const ChannelsTransform& get_transform() const;

private:
    std::shared_ptr<impl::ChannelsOutputImpl> output_;
};

}  // namespace vorlance
