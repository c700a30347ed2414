/*
 * Splits a texture into up to four single-channel float buffers and merges such buffers back into
 * a texture. ChannelsInput creates a ChannelsHolder on its first process call and runs one kernel
 * pass per active channel; ChannelsOutput takes a holder and runs one pass per existing buffer
 * into its destination. The holder is the shared state between the two stages, and each channel in
 * it may have its own scaled size. An inactive or empty channel is represented by a null buffer,
 * which both stages skip.
 */
#include "vorlance/gpu/Channels.h"

#include <cmath>
#include <stdexcept>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance {

namespace impl {

// The buffers sit behind a shared pointer, so copies of an item refer to the same four slots,
// while the active flags are copied by value.
struct ChannelItem {
    std::array<bool, 4> active{};
    std::shared_ptr<std::array<std::shared_ptr<MemoryHolder>, 4>> buffers =
        std::make_shared<std::array<std::shared_ptr<MemoryHolder>, 4>>();
};

class ChannelsHolder final : public vorlance::ChannelsHolder, public vorlance::Command {
public:
    // Sizes are worked out for all four channels before anything is allocated, so a bad scale
    // throws without leaving device memory half reserved. A 1920 x 1080 image with scale 0.5 in
    // both directions gives 960 x 540 texels, or 2073600 bytes of float.
    ChannelsHolder(const void* command_queue, const ChannelsDesc& desc, const std::array<bool, 4>& active)
        : vorlance::Command(command_queue, default_wait_until_completed.load()), desc_(desc) {
        item_.active = active;
        for (unsigned i = 0; i < 4; ++i) {
            ChannelsDesc& channel = (*channels_)[i];
            // Copies the whole description, including all four scales, then overrides only width
            // and height. That is why get_scale can pick element index from the channel's own
            // copy.
            channel = desc;
            channel.width = scaled(desc.width, desc.scale[i].x);
            channel.height = scaled(desc.height, desc.scale[i].y);
        }
        for (unsigned i = 0; i < 4; ++i) {
            const ChannelsDesc& channel = (*channels_)[i];
            const size_t bytes = channel.width * channel.height * sizeof(float);
            // Only kernels read and write the channel buffers.
            if (bytes != 0 && item_.active[i]) {
                (*item_.buffers)[i] = MemoryHolder::Make(get_command_queue(), nullptr, bytes, memory_device_only);
            }
        }
    }

    size_t get_width(unsigned index) const override { return at(index).width; }
    size_t get_height(unsigned index) const override { return at(index).height; }
    ChannelsDesc::Scale get_scale(unsigned index) const override { return at(index).scale[index]; }
    // Returns the unscaled description; ChannelsInput::set_source compares it with the size of a
    // new source.
    ChannelsDesc get_desc() const override { return desc_; }
    const std::shared_ptr<MemoryHolder>& get_channel(unsigned index) const override {
        check(index);
        return (*item_.buffers)[index];
    }
    // Gives write access to the slot: replacing the buffer does not update the stored width and
    // height, so a replacement must have the same dimensions.
    std::shared_ptr<MemoryHolder>& get_channel(unsigned index) override {
        check(index);
        return (*item_.buffers)[index];
    }
    size_t size() const override { return 4; }

private:
    // Guards both index paths, the descriptions and the buffers, since the plain array subscript
    // would not check.
    static void check(unsigned index) {
        if (index >= 4) throw std::out_of_range("invalid array<T, N> subscript");
    }
    const ChannelsDesc& at(unsigned index) const {
        check(index);
        return (*channels_)[index];
    }

    // floor(size x scale) in float. A negative or non-finite scale has no
    // buffer size (the conversion to an unsigned size would be undefined), and
    // neither has one whose product no allocation could hold.
    static size_t scaled(size_t size, float scale) {
        // Rounds down, so 5 texels at scale 0.5 give 2, and a small enough scale gives 0 and
        // therefore no buffer.
        const float value = std::floor(static_cast<float>(size) * scale);
        // Both comparisons are written negated so that NaN, which compares false with everything,
        // is rejected along with negative and infinite values.
        if (!(scale >= 0.f) || !(value < 4.0e18f)) {
            throw std::invalid_argument("ChannelsHolder: channel scale " + std::to_string(scale) +
                                        " gives no buffer size for " + std::to_string(size) + " texels");
        }
        return static_cast<size_t>(value);
    }

    ChannelItem item_;
    ChannelsDesc desc_;
    std::shared_ptr<std::array<ChannelsDesc, 4>> channels_ = std::make_shared<std::array<ChannelsDesc, 4>>();
};

// State of the split stage. channels stays null until the first process call, and desc holds the
// unscaled source size from which the buffers are made.
struct ChannelsInputImpl {
    ChannelsDesc desc;
    std::array<bool, 4> active{};
    std::shared_ptr<vorlance::ChannelsHolder> channels;
    ChannelsTransform transform;
};

struct ChannelsOutputImpl {
    std::shared_ptr<vorlance::ChannelsHolder> channels;
    ChannelsTransform transform;
};

}  // namespace impl

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(const void* command_queue, const ChannelsDesc& desc,
                                                     const std::array<bool, 4>& active) {
    return std::make_shared<impl::ChannelsHolder>(command_queue, desc, active);
}

namespace {

float component(const math::float4& v, unsigned i) {
    return v.column()[i];
}

// The split and the merge kernel take the same nine arguments for channel `i`,
// from `first` on: its buffer, width and height, its index, the slope and
// offset of its transform, whether the transform applies in this direction,
// and the transform's direction and type.
void set_channel(CommandEncoder& encoder, int first, const std::shared_ptr<MemoryHolder>& buffer, int width, int height,
                 unsigned i, const ChannelsTransform& transform, bool stage_enabled) {
    // Callers pass only non-null buffers, because a null one would leave its argument unset. The
    // split starts at 1 after its single texture and fills 1 to 9; the merge starts at 2 after
    // binding its texture twice and fills 2 to 10.
    encoder.set(buffer, first);
    encoder.set(width, first + 1);
    encoder.set(height, first + 2);
    encoder.set(static_cast<int>(i), first + 3);
    encoder.set(component(transform.slope, i), first + 4);
    encoder.set(component(transform.offset, i), first + 5);
    // Both switches must be on: the one for the whole stage, which the caller picks as
    // input_enabled or output_enabled, and the one for this channel.
    encoder.set(stage_enabled && transform.enabled[i] != 0, first + 6);
    encoder.set(static_cast<int>(transform.direction), first + 7);
    encoder.set(static_cast<int>(transform.type), first + 8);
}

}  // namespace

// No buffers are allocated here. A null source is accepted and recorded as size 0 x 0; set_source
// has to supply a texture before process is called.
ChannelsInput::ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const ChannelsTransform& transform, const std::array<ChannelsDesc::Scale, 4>& scale,
                             const std::array<bool, 4>& active, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "image_to_one_channel", source, nullptr, wait_until_completed, library_path),
      input_(std::make_shared<impl::ChannelsInputImpl>()) {
    input_->desc.width = source ? source->get_width() : 0;
    input_->desc.height = source ? source->get_height() : 0;
    input_->desc.scale = scale;
    input_->active = active;
    input_->transform = transform;
}

void ChannelsInput::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source) throw std::runtime_error("Kernel " + get_name() + " has no source texture to split (argument 0)");
    // Allocated on first use and then reused, so repeated calls on sources of the same size write
    // into the same buffers.
    if (!input_->channels) input_->channels = ChannelsHolder::Make(get_command_queue(), input_->desc, input_->active);

    const auto channels = input_->channels;
    const ChannelsTransform& transform = input_->transform;
    for (unsigned i = 0; i < 4; ++i) {
        const auto& buffer = channels->get_channel(i);
        if (!buffer) continue;
        const int width = static_cast<int>(channels->get_width(i));
        const int height = static_cast<int>(channels->get_height(i));
        execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
            encoder.set(source, 0);
            set_channel(encoder, 1, buffer, width, height, i, transform, transform.input_enabled);
            // The grid is the channel's own size, not that of the source, so a scaled channel is
            // computed only at the points it stores.
            return {static_cast<size_t>(width), static_cast<size_t>(height), 1};
        });
    }
}

// Buffers survive a change of source as long as width and height are equal, which avoids
// reallocating for each frame of a stream. A different size, or a null source, drops them, and the
// next process call builds new ones.
void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
    if (!source) {
        input_->channels.reset();
        return;
    }
    input_->desc.width = source->get_width();
    input_->desc.height = source->get_height();
    if (input_->channels) {
        const ChannelsDesc held = input_->channels->get_desc();
        if (held.width != input_->desc.width || held.height != input_->desc.height) input_->channels.reset();
    }
}

// The results go to the channel buffers, so any texture passed here is ignored and the destination
// stays null.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_destination(nullptr);
}

// Changes only the kernel parameters; the buffers do not depend on the transform, and their
// contents change at the next process call.
void ChannelsInput::set_transform(const ChannelsTransform& transform) {
    input_->transform = transform;
}

const ChannelsTransform& ChannelsInput::get_transform() const {
    return input_->transform;
}

// Null until process has run, and again after the source is cleared or resized. A new holder then
// takes the old one's place, so a ChannelsOutput using the earlier one must be given the new one
// through set_channels.
const std::shared_ptr<ChannelsHolder>& ChannelsInput::get_channels() const {
    return input_->channels;
}

// Both the destination and the channels may be null at this point; process throws if either is
// still missing.
ChannelsOutput::ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& channels, const ChannelsTransform& transform,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "one_channel_to_image", nullptr, destination, wait_until_completed, library_path),
      output_(std::make_shared<impl::ChannelsOutputImpl>()) {
    output_->channels = channels;
    output_->transform = transform;
}

void ChannelsOutput::process() {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination) {
        throw std::runtime_error("Kernel " + get_name() + " has no destination texture to write (arguments 0 and 1)");
    }
    // The local copy holds the channels for the whole loop, as buffer below is only a reference
    // into them.
    const auto channels = output_->channels;
    if (!channels) throw std::runtime_error("Kernel " + get_name() + " has no channel buffers to read (argument 2)");

    const ChannelsTransform& transform = output_->transform;
    for (unsigned i = 0; i < 4; ++i) {
        const auto& buffer = channels->get_channel(i);
        if (!buffer) continue;
        const int width = static_cast<int>(channels->get_width(i));
        const int height = static_cast<int>(channels->get_height(i));
        execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
            encoder.set(destination, 0);
            encoder.set(destination, 1);
            set_channel(encoder, 2, buffer, width, height, i, transform, transform.output_enabled);
            // Unlike the split, the grid covers the whole destination even when the channel is
            // smaller; the channel's width and height go to the kernel as arguments.
            return {destination->get_width(), destination->get_height(), destination->get_depth()};
        });
    }
}

// The input of this stage is the channel buffers, so a source texture is ignored.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_source(nullptr);
}

void ChannelsOutput::set_transform(const ChannelsTransform& transform) {
    output_->transform = transform;
}

// Shares the holder without copying it, so whatever the split writes into it later is what the
// next process call merges.
void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& channels) {
    output_->channels = channels;
}

const ChannelsTransform& ChannelsOutput::get_transform() const {
    return output_->transform;
}

}  // namespace vorlance
