#pragma once
// Pixel data from outside the GPU into a texture: encoded images (PNG and
// JPEG) and raw texel buffers.
//
// Encoded images come from profile files and caches that anyone who can write
// the user's files may have made, so the image header is read before the
// decoder runs: data that is not a PNG or JPEG image whose header gives its
// size is refused with Error 400 (as data the decoder cannot read), an image
// whose header declares a side beyond max_image_side (the decoder would
// allocate the whole image before reading a pixel) with Error 300; nothing is
// decoded then.
//
// Every operation that can fail returns an Error; none throws for bad data.
// TextureInput converts decoded images to four channels in RGBA order:
//   rgba8uint   four 8-bit channels  (4 bytes per texel)
//   rgba16uint  four 16-bit channels (8 bytes per texel)
//   otherwise   four 32-bit floats   (16 bytes per texel)
// with the scale of the stored depth (an 8-bit 255 becomes 255/256 as a float,
// a 16-bit value is divided by 65536). An rgba16float input takes 32-bit floats
// as well, from images and raw data alike, and stores them as half floats
// where the device keeps 16-bit channels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

namespace impl {
class TextureInput;
}

// The longest side of an encoded image the texture input decodes: the largest
// images of the system's formats are the level-16 Hald LUT image (4096 x 4096)
// and the gate frames (4096 wide).
inline constexpr size_t max_image_side = 4096;

class TextureIO {
public:
    virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
    virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
    virtual Error load_from_image(const uint8_t* data, size_t length) = 0;
    virtual Error load_from_image(const std::vector<uint8_t>& image) = 0;
    // Decodes and converts without making a texture. The outputs are set to 0
    // first and stay so on failure; on success the buffer holds the packed rows.
    virtual Error image_to_buffer(const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer, size_t& width,
                                  size_t& height, size_t& channels) = 0;
    virtual Error reserved() = 0;
    // The cube forms (a 3D table of size^3 texels); a plain TextureInput answers
    // them with Error 300.
    virtual Error load_from_data(const void* data, size_t size) = 0;
    virtual Error load_from_data(const void* data, size_t width, size_t height) = 0;
    // Raw texels in the texture's own layout (Texture.h; four 32-bit floats for
    // rgba16float, as above): height x depth rows of
    // width texels at the texture's bytes per texel.
    virtual Error load_from_data(const void* data, size_t width, size_t height, size_t depth) = 0;
    virtual Error load_from_data(const std::vector<float>& data, size_t size) = 0;
    virtual Error load_from_data(const std::vector<uint8_t>& data, size_t width, size_t height) = 0;
    virtual Error load_from_data(const std::vector<float>& data, size_t width, size_t height) = 0;
    virtual Error load_from_data(const std::vector<float>& data, size_t width, size_t height, size_t depth) = 0;
    virtual ~TextureIO() = default;
};

class TextureInput : public TextureIO {
public:
    TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format);

    const std::shared_ptr<TextureHolder>& get_texture() const override;
    std::shared_ptr<TextureHolder>& get_texture() override;
    Error load_from_image(const uint8_t* data, size_t length) override;
    Error load_from_image(const std::vector<uint8_t>& image) override;
    Error image_to_buffer(const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer, size_t& width,
                          size_t& height, size_t& channels) override;
    Error reserved() override;
    Error load_from_data(const void* data, size_t size) override;
    Error load_from_data(const void* data, size_t width, size_t height) override;
    Error load_from_data(const void* data, size_t width, size_t height, size_t depth) override;
    Error load_from_data(const std::vector<float>& data, size_t size) override;
    Error load_from_data(const std::vector<uint8_t>& data, size_t width, size_t height) override;
    Error load_from_data(const std::vector<float>& data, size_t width, size_t height) override;
    Error load_from_data(const std::vector<float>& data, size_t width, size_t height, size_t depth) override;

    // image_to_buffer with the pixel format given instead of an input's.
    static Error image_to_buffer(const std::vector<uint8_t>& image, TextureDesc::PixelFormat pixel_format,
                                 std::vector<uint8_t>& buffer, size_t& width, size_t& height, size_t& channels);
    // The width, height and channel count image_to_buffer would give, with its
    // errors, without converting the pixels: read from the header of a PNG
    // whose header settles them (grey, RGB or RGBA without a transparency
    // chunk), the image decoded otherwise. Learning the sizes of many images
    // this way costs no decoding.
    static Error image_size(const std::vector<uint8_t>& image, TextureDesc::PixelFormat pixel_format, size_t& width,
                            size_t& height, size_t& channels);

    TextureDesc::PixelFormat get_pixel_format() const;

protected:
    // The raw loads with the texture type given instead of the one the size
    // suggests: a table that is 3D by kind stays 3D at 1 x 1 x 1.
    Error load_texels(const void* data, size_t width, size_t height, size_t depth, TextureDesc::Type type);
    Error load_texels(const std::vector<float>& data, size_t width, size_t height, size_t depth,
                      TextureDesc::Type type);

private:
    // Makes the texture from raw texels and, on success, makes it current.
    Error upload(const void* data, size_t width, size_t height, size_t depth, TextureDesc::Type type);
    Error upload(const void* data, size_t width, size_t height, size_t depth) {
        return upload(data, width, height, depth, TextureDesc::type_for_size(width, height, depth));
    }

    std::shared_ptr<impl::TextureInput> impl_;
};

}  // namespace vorlance
