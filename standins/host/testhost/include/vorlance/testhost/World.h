#pragma once
// Frame buffers of the test host: worlds in every pixel layout and depth the
// two hosts hand to an effect, in host memory or in a GPU device's memory,
// with tight, padded or bottom-up (negative row bytes) rows.
//
// A new world is filled with the canary byte everywhere, rows and padding
// alike; tests set the pixels they need and can check afterwards that the
// bytes between the rows were left alone. It covers the whole frame (extent
// hint) and starts at 0, 0 of the layer; a test can ask for a part of it
// only and place it elsewhere on the layer's plane.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video_host/host_interface.h"
#include "vorlance/testhost/GpuDevice.h"

namespace vorlance::testhost {

enum class PixelLayout {
    argb8,        // first host 'argb'
    argb16,       // first host 'ae16' (white 32768)
    argb32f,      // first host 'ae32'
    bgra8,        // second host 'bgra'
    bgra32f,      // second host 'BGra'
    vuya8,        // second host 'vuya'
    vuya32f,      // second host 'VUya'
    gpu_bgra32f,  // both hosts' GPU frames '@CDA'
    gpu_bgra16f,  // second host's half-float GPU frames
};

// The host's pixel-format code of a layout.
uint32_t pixel_format_of(PixelLayout layout);
// Bytes of one channel: 1, 2 or 4 (2 for half floats).
size_t channel_bytes_of(PixelLayout layout);
bool is_gpu_layout(PixelLayout layout);
bool is_float_layout(PixelLayout layout);
// "argb8", "gpu_bgra16f", ...
std::string layout_name(PixelLayout layout);

struct WorldShape {
    int32_t width = 0;
    int32_t height = 0;
    // Extra bytes after each row.
    int32_t row_padding = 0;
    // Rows from the bottom up in memory: negative row bytes.
    bool bottom_up = false;
};

inline constexpr uint8_t world_canary = 0xA5;

class World {
public:
    // A world in host memory; GPU layouts are refused. Throws
    // std::invalid_argument for a GPU layout or an empty or negative size.
    static std::unique_ptr<World> Make(PixelLayout layout, WorldShape shape);
    // A world in the device's memory (GPU layouts only); `offset` and `tail`
    // as in GpuDevice::allocate. Throws std::invalid_argument for other
    // layouts and std::runtime_error when the device refuses the buffer.
    static std::unique_ptr<World> Make(PixelLayout layout, WorldShape shape, std::shared_ptr<GpuDevice> device,
                                       size_t offset = 0, size_t tail = 0);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The record handed to the effect; its host_world points back here.
    PF_EffectWorld& world() { return world_; }
    const PF_EffectWorld& world() const { return world_; }
    // The world a record handed back by the effect belongs to, or null.
    static World* from(const PF_EffectWorld* world);
    // The world itself when `world` is a live World (the second host hands
    // its frames out as World pointers), else null.
    static World* find(const void* world);

    // The part of the world the host asks to be rendered, in its pixels.
    void set_extent_hint(const PF_Rect& extent) { world_.extent_hint = extent; }
    // The layer coordinates of the world's top-left pixel (the smart
    // render's windows; the second host's frame bounds start there too).
    void set_origin(int32_t x, int32_t y) {
        world_.origin_x = x;
        world_.origin_y = y;
    }

    PixelLayout layout() const { return layout_; }
    uint32_t pixel_format() const { return pixel_format_of(layout_); }
    int32_t width() const { return world_.width; }
    int32_t height() const { return world_.height; }
    int32_t row_bytes() const { return world_.rowbytes; }
    // The buffer: rows and padding, from the lowest address.
    size_t length() const { return length_; }
    // The device buffer of a GPU world (cl_mem or CUdeviceptr), else null.
    void* device_buffer() const { return device_buffer_; }
    const std::shared_ptr<GpuDevice>& device() const { return device_; }

    // One pixel's four channels in memory order (A R G B, B G R A or V U Y A)
    // as numbers: 0..255 for 8-bit, the raw 16-bit value, the float (half
    // floats widened). Setting converts back without clamping beyond the
    // channel type's own range (integers are rounded and saturated).
    std::array<double, 4> channels(int32_t x, int32_t y) const;
    void set_channels(int32_t x, int32_t y, const std::array<double, 4>& channels);
    // All pixels, row by row from the top; one device round trip for a GPU
    // world.
    std::vector<std::array<double, 4>> pixels() const;
    void set_pixels(const std::vector<std::array<double, 4>>& pixels);

    // The whole buffer, lowest address first.
    std::vector<uint8_t> bytes() const;
    void set_bytes(const std::vector<uint8_t>& bytes);
    // True when every byte outside the rows' pixels still holds world_canary.
    bool padding_intact() const;

private:
    World() = default;
    size_t pixel_offset(int32_t x, int32_t y) const;

    PF_EffectWorld world_{};
    PixelLayout layout_ = PixelLayout::argb8;
    size_t length_ = 0;
    std::vector<uint8_t> memory_;
    std::shared_ptr<GpuDevice> device_;
    void* device_buffer_ = nullptr;
};

}  // namespace vorlance::testhost
