/*
 * Provides image buffers for tests, in host memory or on a GPU device, each described by a
 * PF_EffectWorld record. Make sizes the buffer, fills it with a canary byte and enters the world
 * in a registry, through which find and from recognise live worlds. Pixel access goes through
 * pixel_offset, which handles padding and bottom-up rows, and through decode and encode, which
 * turn the stored channels into four doubles and back. Padding still holding the canary later
 * shows that nothing wrote past the end of a row.
 */
#include "vorlance/testhost/World.h"

#include <cuda_fp16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

namespace vorlance::testhost {

namespace {

// Live worlds, so that a record handed back by the effect (perhaps a copy it
// turned around) is recognised by its host_world field.
std::mutex& registry_mutex() {
    // A local static is built on first use, so the lock also works for worlds created while other
    // globals are being initialised.
    static std::mutex mutex;
    return mutex;
}

// Callers hold registry_mutex while they use the set.
std::set<const World*>& registry() {
    static std::set<const World*> worlds;
    return worlds;
}

template <class T>
T saturate(double value) {
    if (std::isnan(value)) return T(0);
    const double rounded = std::nearbyint(value);
    if (rounded <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (rounded >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return T(rounded);
}

}  // namespace

uint32_t pixel_format_of(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::argb8:
            return PF_PixelFormat_ARGB32;
        case PixelLayout::argb16:
            return PF_PixelFormat_ARGB64;
        case PixelLayout::argb32f:
            return PF_PixelFormat_ARGB128;
        case PixelLayout::bgra8:
            return PrPixelFormat_BGRA_4444_8u;
        case PixelLayout::bgra32f:
            return PrPixelFormat_BGRA_4444_32f;
        case PixelLayout::vuya8:
            return PrPixelFormat_VUYA_4444_8u;
        case PixelLayout::vuya32f:
            return PrPixelFormat_VUYA_4444_32f;
        case PixelLayout::gpu_bgra32f:
            return PrPixelFormat_GPU_BGRA_4444_32f;
        case PixelLayout::gpu_bgra16f:
            return PrPixelFormat_GPU_BGRA_4444_16f;
    }
    // Reached only by a value outside the enumeration.
    return PF_PixelFormat_INVALID;
}

// Bytes for one channel. A pixel has four, so it takes 4, 8 or 16 bytes.
size_t channel_bytes_of(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::argb8:
        case PixelLayout::bgra8:
        case PixelLayout::vuya8:
            return 1;
        case PixelLayout::argb16:
        case PixelLayout::gpu_bgra16f:
            return 2;
        default:
            return 4;
    }
}

bool is_gpu_layout(PixelLayout layout) {
    return layout == PixelLayout::gpu_bgra32f || layout == PixelLayout::gpu_bgra16f;
}

bool is_float_layout(PixelLayout layout) {
    return layout == PixelLayout::argb32f || layout == PixelLayout::bgra32f || layout == PixelLayout::vuya32f ||
           is_gpu_layout(layout);
}

std::string layout_name(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::argb8:
            return "argb8";
        case PixelLayout::argb16:
            return "argb16";
        case PixelLayout::argb32f:
            return "argb32f";
        case PixelLayout::bgra8:
            return "bgra8";
        case PixelLayout::bgra32f:
            return "bgra32f";
        case PixelLayout::vuya8:
            return "vuya8";
        case PixelLayout::vuya32f:
            return "vuya32f";
        case PixelLayout::gpu_bgra32f:
            return "gpu_bgra32f";
        case PixelLayout::gpu_bgra16f:
            return "gpu_bgra16f";
    }
    return "unknown";
}

std::unique_ptr<World> World::Make(PixelLayout layout, WorldShape shape) {
    if (is_gpu_layout(layout)) throw std::invalid_argument("a GPU layout needs a device: " + layout_name(layout));
    return Make(layout, shape, nullptr);
}

std::unique_ptr<World> World::Make(PixelLayout layout, WorldShape shape, std::shared_ptr<GpuDevice> device,
                                   size_t offset, size_t tail) {
    if (shape.width <= 0 || shape.height <= 0 || shape.row_padding < 0)
        throw std::invalid_argument("a world needs a positive size and a padding of 0 or more");
    // Holds in both directions: a GPU layout without a device is refused, and so is a device with
    // a host layout.
    if (is_gpu_layout(layout) != bool(device))
        throw std::invalid_argument("GPU layouts live on a device and only they do: " + layout_name(layout));

    std::unique_ptr<World> world(new World());
    world->layout_ = layout;
    // Five argb16 pixels with a padding of 8 give 5 * 4 * 2 + 8 = 48 bytes a row, and three such
    // rows make 144.
    const size_t row = size_t(shape.width) * 4 * channel_bytes_of(layout) + size_t(shape.row_padding);
    // The row length must fit the record's signed 32-bit rowbytes, also when negated.
    if (row > size_t(std::numeric_limits<int32_t>::max())) throw std::invalid_argument("rows too long");
    world->length_ = row * size_t(shape.height);

    PF_EffectWorld& w = world->world_;
    w.width = shape.width;
    w.height = shape.height;
    // A negative value means that the next row down lies earlier in memory.
    w.rowbytes = shape.bottom_up ? -int32_t(row) : int32_t(row);
    w.extent_hint = PF_Rect{0, 0, shape.width, shape.height};
    // Lets from trace a record, or a copy of it, back to this object.
    w.host_world = world.get();
    if (layout == PixelLayout::argb16 || layout == PixelLayout::argb32f) w.world_flags = PF_WorldFlag_DEEP;

    // Covers pixels as well as padding, so pixels that were not written are recognisable too.
    const std::vector<uint8_t> canary(world->length_, world_canary);
    if (device) {
        Result<void*> buffer = device->allocate(world->length_, offset, tail);
        if (!buffer) throw std::runtime_error("the device refused a world's buffer: " + buffer.error().message());
        // The world takes over device and buffer before the write below, so if that write fails
        // the destructor gives the buffer back.
        world->device_ = std::move(device);
        world->device_buffer_ = *buffer;
        if (Error e = world->device_->write(world->device_buffer_, 0, canary.data(), canary.size()))
            throw std::runtime_error("a world's buffer could not be written: " + e.message());
    } else {
        world->memory_ = canary;
        uint8_t* base = world->memory_.data();
        // data addresses the top row, which a bottom-up world stores last. With three rows of 48
        // bytes it is base + 96, and two steps of -48 lead to the bottom row at base.
        w.data = shape.bottom_up ? base + (size_t(shape.height) - 1) * row : base;
    }

    // Registered last, so find does not return a world that is still being built.
    std::lock_guard lock(registry_mutex());
    registry().insert(world.get());
    return world;
}

World::~World() {
    {
        // Leaves the registry before the buffer is released, so a lookup cannot return a world
        // whose buffer is already gone.
        std::lock_guard lock(registry_mutex());
        registry().erase(this);
    }
    if (device_ && device_buffer_) device_->release(device_buffer_);
}

// Reads nothing but host_world, so a copy whose size, data or row bytes the effect changed still
// leads to its world.
World* World::from(const PF_EffectWorld* world) {
    return world ? find(world->host_world) : nullptr;
}

// The address is only compared, not dereferenced, so any pointer may be passed. The lock ends with
// the lookup and does not keep the world alive.
World* World::find(const void* world) {
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(static_cast<const World*>(world));
    return it == registry().end() ? nullptr : const_cast<World*>(*it);
}

// Gives the offset from the start of the buffer, not from the record's data pointer. In a
// bottom-up world of three 48-byte argb16 rows, pixel (2, 0) lies in stored row 2, at 96 + 16 =
// 112.
size_t World::pixel_offset(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= world_.width || y >= world_.height) throw std::out_of_range("pixel outside the world");
    const size_t row = size_t(std::abs(world_.rowbytes));
    const size_t row_index = world_.rowbytes < 0 ? size_t(world_.height - 1 - y) : size_t(y);
    return row_index * row + size_t(x) * 4 * channel_bytes_of(layout_);
}

namespace {

// Channels come out in stored order and unscaled: 8-bit codes stay 0 to 255 and 16-bit integers 0
// to 65535.
std::array<double, 4> decode(PixelLayout layout, const uint8_t* p) {
    std::array<double, 4> c{};
    for (int k = 0; k < 4; ++k) {
        switch (channel_bytes_of(layout)) {
            case 1:
                c[k] = p[k];
                break;
            case 2: {
                uint16_t v;
                // Copied bytewise because an odd row padding can leave a channel unaligned.
                std::memcpy(&v, p + 2 * k, 2);
                c[k] = layout == PixelLayout::gpu_bgra16f ? double(vorlance_standin::detail::half_bits_to_float(v))
                                                          : double(v);
                break;
            }
            default: {
                float v;
                std::memcpy(&v, p + 4 * k, 4);
                c[k] = v;
            }
        }
    }
    return c;
}

// Integer layouts round and clamp, while 32-bit floats keep values beyond the usual range: 300
// becomes 255 in argb8 but stays 300 in bgra32f.
void encode(PixelLayout layout, const std::array<double, 4>& c, uint8_t* p) {
    for (int k = 0; k < 4; ++k) {
        switch (channel_bytes_of(layout)) {
            case 1:
                p[k] = saturate<uint8_t>(c[k]);
                break;
            case 2: {
                const uint16_t v = layout == PixelLayout::gpu_bgra16f
                                       ? vorlance_standin::detail::float_to_half_bits(float(c[k]), true)
                                       : saturate<uint16_t>(c[k]);
                std::memcpy(p + 2 * k, &v, 2);
                break;
            }
            default: {
                const float v = float(c[k]);
                std::memcpy(p + 4 * k, &v, 4);
            }
        }
    }
}

}  // namespace

// Returns the buffer in memory order, padding included. For a device world this is a fresh read.
std::vector<uint8_t> World::bytes() const {
    if (!device_) return memory_;
    std::vector<uint8_t> copy(length_);
    if (Error e = device_->read(device_buffer_, 0, copy.data(), copy.size()))
        throw std::runtime_error("a world's buffer could not be read: " + e.message());
    return copy;
}

void World::set_bytes(const std::vector<uint8_t>& bytes) {
    // The equal length also matters for host worlds, whose record points into memory_: an
    // assignment of the same size needs no new storage.
    if (bytes.size() != length_) throw std::invalid_argument("the bytes do not fill the world's buffer");
    if (!device_) {
        memory_ = bytes;
        return;
    }
    if (Error e = device_->write(device_buffer_, 0, bytes.data(), bytes.size()))
        throw std::runtime_error("a world's buffer could not be written: " + e.message());
}

std::array<double, 4> World::channels(int32_t x, int32_t y) const {
    const size_t offset = pixel_offset(x, y);
    if (!device_) return decode(layout_, memory_.data() + offset);
    // Room for the largest pixel, four channels of 4 bytes. Smaller layouts use only the first 4
    // or 8 bytes.
    uint8_t pixel[16];
    if (Error e = device_->read(device_buffer_, offset, pixel, 4 * channel_bytes_of(layout_)))
        throw std::runtime_error("a world's pixel could not be read: " + e.message());
    return decode(layout_, pixel);
}

// Writes just this pixel's bytes, so neighbours and padding stay as they are.
void World::set_channels(int32_t x, int32_t y, const std::array<double, 4>& channels) {
    const size_t offset = pixel_offset(x, y);
    if (!device_) {
        encode(layout_, channels, memory_.data() + offset);
        return;
    }
    uint8_t pixel[16];
    encode(layout_, channels, pixel);
    if (Error e = device_->write(device_buffer_, offset, pixel, 4 * channel_bytes_of(layout_)))
        throw std::runtime_error("a world's pixel could not be written: " + e.message());
}

// Fetches the buffer once rather than asking the device for each pixel. The result runs from the
// top row down and left to right, also for bottom-up worlds.
std::vector<std::array<double, 4>> World::pixels() const {
    const std::vector<uint8_t> all = bytes();
    std::vector<std::array<double, 4>> out;
    out.reserve(size_t(world_.width) * size_t(world_.height));
    for (int32_t y = 0; y < world_.height; ++y)
        for (int32_t x = 0; x < world_.width; ++x) out.push_back(decode(layout_, all.data() + pixel_offset(x, y)));
    return out;
}

void World::set_pixels(const std::vector<std::array<double, 4>>& pixels) {
    if (pixels.size() != size_t(world_.width) * size_t(world_.height))
        throw std::invalid_argument("one value per pixel is needed");
    // Starts from the current contents so that the padding is written back unchanged. A fresh
    // buffer would wipe out the canary that padding_intact looks for.
    std::vector<uint8_t> all = bytes();
    size_t i = 0;
    for (int32_t y = 0; y < world_.height; ++y)
        for (int32_t x = 0; x < world_.width; ++x) encode(layout_, pixels[i++], all.data() + pixel_offset(x, y));
    set_bytes(all);
}

// Walks rows in stored order, so the direction of the image does not matter. For five argb16
// pixels and a padding of 8 it checks bytes 40 to 47 of each 48-byte row. Without padding there is
// nothing to check and the answer is true; a stray write of the canary value itself goes
// unnoticed.
bool World::padding_intact() const {
    const std::vector<uint8_t> all = bytes();
    const size_t row = size_t(std::abs(world_.rowbytes));
    const size_t used = size_t(world_.width) * 4 * channel_bytes_of(layout_);
    for (size_t r = 0; r < size_t(world_.height); ++r)
        for (size_t b = used; b < row; ++b)
            if (all[r * row + b] != world_canary) return false;
    return true;
}

}  // namespace vorlance::testhost
