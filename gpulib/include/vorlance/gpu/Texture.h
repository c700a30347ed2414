#pragma once
// The backend-neutral texture: TextureHolder, its factory and the three
// derived-texture operations (crop, flip, quarter turn).
//
// A backend provides its holder class (over the shared part of
// gpulib/src/common/Holders.h); everything in this header is shared code.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

namespace texture {

// What a failed texture creation throws: the backend's message, unchanged.
class memory_exception : public std::exception {
public:
    explicit memory_exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace texture

// Bit set: horizontal mirrors left and right, vertical top and bottom; both
// together give the half turn and no bit gives a copy.
enum class FlipMode : uint32_t {
    horizontal = 1,
    vertical = 2,
};

constexpr FlipMode operator|(FlipMode a, FlipMode b) {
    return static_cast<FlipMode>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// Quarter turns as the image is seen with row 0 at the top.
enum class Rotate90Mode : int32_t {
    none = 0,   // copy
    left = 1,   // counter-clockwise
    right = 2,  // clockwise
};

// A download target in device memory of the texture's own device, with the
// number of bytes it can take. The length is checked as a host buffer's is, so
// a short buffer is refused instead of overrun.
struct DeviceBuffer {
    void* memory = nullptr;
    size_t length = 0;
};

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
public:
    virtual ~TextureHolder() = default;
    virtual const void* get_command_queue() const = 0;
    // The backend's texture object; this is what a kernel argument binds.
    virtual const void* get_memory() const = 0;
    virtual void* get_memory() = 0;
    // Copies the whole texture into host memory of `length` bytes: 603 "Texture
    // length greater then buffer length" when length < get_length(), 400 when
    // the device copy fails, 0 otherwise.
    virtual Error get_bytes(void* buffer, size_t length) const = 0;
    // Resizes the vector to get_length() / 4 floats and fills it through the raw form above.
    virtual Error get_bytes(std::vector<float>& buffer) const;
    // Copies the whole texture into device memory: 603 when the target is null
    // or shorter than get_length(), 400 when the copy fails.
    virtual Error get_bytes(DeviceBuffer target) const = 0;
    virtual size_t get_width() const = 0;
    virtual size_t get_height() const = 0;
    virtual size_t get_depth() const = 0;
    virtual size_t get_channels() const = 0;
    // Bytes of the contents as the host sees them: width x height x depth x
    // channels x bytes per channel of what the device stores.
    virtual size_t get_length() const = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
    virtual TextureDesc::Type get_type() const = 0;
    virtual TextureDesc get_desc() const = 0;

    // Makes the backend's texture for `desc` on the device of `command_queue`
    // and, when from_memory is given, fills it from host memory (or, with
    // is_device_buffer, from device memory of that device): rows of `width`
    // texels, height x depth rows, packed at the texture's bytes per texel.
    // Never returns an empty pointer; every failure is a memory_exception.
    static std::shared_ptr<TextureHolder> Make(const void* command_queue, const TextureDesc& desc,
                                               const void* from_memory = nullptr, bool is_device_buffer = false);

    // Crop, Flip and Rotate90 read a two-dimensional texture of any pixel
    // format into a new one on the source's queue, through one kernel run with
    // the library's default wait flag and the program's own module. The result
    // may take another format of the source's kind: float to float (half or
    // 32-bit) or unsigned integer to unsigned integer (8, 16 or 32 bits, values
    // kept and saturated to a narrower channel). A result of the other kind,
    // whose values no scale relates to the source's, another source type and an
    // unknown mode are refused with std::invalid_argument.
    //
    // A new texture holding the part of `source` that is left after cutting the
    // margins, given as fractions of the source's width (left, right) and height
    // (top, bottom) and floored to whole texels. Returns an empty pointer when
    // nothing is left; margins that together exceed the source throw
    // std::invalid_argument. The overload without a format keeps the source's.
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                               float top, float bottom, TextureDesc::PixelFormat pixel_format);
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                               float top, float bottom);

    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                               TextureDesc::PixelFormat pixel_format);
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode);

    // A quarter turn swaps width and height; Rotate90Mode::none copies.
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                   TextureDesc::PixelFormat pixel_format);
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode);
};

}  // namespace vorlance
