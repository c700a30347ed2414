#pragma once
// Colour lookup tables held in GPU textures, and the identity tables that
// every LUT operation starts from.
//
// Layouts (channel w of an identity is always 1; on an axis of N entries
// index i holds i / (N - 1) unless said otherwise):
//   lut_1d    a 1D texture of N texels; each channel is looked up on its own.
//   lut_3d    an N x N x N texture: red along the width, green along the
//             height, blue along the depth.
//   lut_2d    square 2D: level L, N = L^2 entries per axis, an L^3 x L^3
//             image of L x L tiles of N x N texels. Texel (x, y) has red
//             x mod N, green y mod N and blue floor(x / N) + L floor(y / N).
//             Its identity divides by N, not N - 1, so it runs 0 .. (N-1)/N.
//   lut_hald  level L, N = L^2, an L^3 x L^3 float image whose texels read
//             row by row are the N^3 entries red fastest, then green, then
//             blue: exactly the texel order of an N^3 3D texture.
//
// Sizes are refused when a table of that kind cannot be built from them: 1D
// and 3D tables need at least 2 entries per axis (their identities divide by
// N - 1), square 2D and Hald tables a size that is the square of a level of
// at least 2 (4, 9, 16, ... 64, ... 256).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

class CLut {
public:
    enum Type : int32_t {
        lut_1d = 0,
        lut_2d = 1,
        lut_3d = 2,
        lut_hald = 3,
    };

    struct Options {
        size_t lut_size = 0;
        TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32float;
    };

    virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
    virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
    virtual size_t get_lut_size() const = 0;
    virtual Type get_lut_type() const = 0;
    // The texture's channel count, 0 without a texture.
    virtual size_t get_channels() const;
    virtual ~CLut() = default;

    // The level of a square 2D or Hald size: its integer square root when the
    // size is the square of a level of at least 2, else 0.
    static size_t level_of_square_size(size_t size);
    // Throws std::invalid_argument when a table of that kind cannot have that size.
    static void check_lut_size(Type type, size_t size, const char* who);

    // The texture type a table of that kind lives in: 1D tables in 1D
    // textures, square 2D and Hald tables in 2D images, 3D tables in 3D
    // textures (a 1 x 1 x 1 table as well).
    static TextureDesc::Type texture_type_of(Type type);
    // Throws std::invalid_argument unless the table holds a float texture of
    // the type of its kind. Every conversion checks its source this way: the
    // kernels read the texture as that type, and a mismatch reads past the
    // texture or reads nothing of it.
    static void check_texture(const CLut& lut, const char* who);
};

class CLutHaldIdentity : public Command, public CLut {
public:
    // Filled on the host and uploaded as an L^3 x L^3 rgba32float texture.
    CLutHaldIdentity(const void* command_queue, uint32_t size, bool wait_until_completed);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return lut_hald; }
    uint32_t get_level() const { return level_; }

private:
    std::shared_ptr<TextureHolder> texture_;
    uint32_t level_;
    uint32_t size_;
};

class CLut1DIdentity : public Function, public CLut {
public:
    CLut1DIdentity(const void* command_queue, size_t size, bool wait_until_completed, const std::string& library_path);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return lut_1d; }

private:
    std::shared_ptr<TextureHolder> texture_;
    size_t size_;
};

namespace impl {
struct CLut2DIdentityImpl {
    std::shared_ptr<TextureHolder> texture;
    size_t level = 0;
    size_t lut_size = 0;
};
struct CLut3DIdentityImpl {
    size_t lut_size = 0;
    std::shared_ptr<TextureHolder> texture;
};
}  // namespace impl

class CLut2DIdentity : public Function, public CLut {
public:
    CLut2DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    // The pixel format is the process default for 2D textures at the time of the call.
    CLut2DIdentity(const void* command_queue, size_t size, bool wait_until_completed, const std::string& library_path);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return impl_2d_->texture; }
    std::shared_ptr<TextureHolder>& get_texture() override { return impl_2d_->texture; }
    size_t get_lut_size() const override { return impl_2d_->lut_size; }
    Type get_lut_type() const override { return lut_2d; }
    size_t get_level() const { return impl_2d_->level; }

private:
    std::shared_ptr<impl::CLut2DIdentityImpl> impl_2d_;
};

class CLut3DIdentity : public Function, public CLut {
public:
    CLut3DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    // The pixel format is the process default for 3D textures at the time of the call.
    CLut3DIdentity(const void* command_queue, size_t size, bool wait_until_completed, const std::string& library_path);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return impl_3d_->texture; }
    std::shared_ptr<TextureHolder>& get_texture() override { return impl_3d_->texture; }
    size_t get_lut_size() const override { return impl_3d_->lut_size; }
    Type get_lut_type() const override { return lut_3d; }

private:
    std::shared_ptr<impl::CLut3DIdentityImpl> impl_3d_;
};

}  // namespace vorlance
