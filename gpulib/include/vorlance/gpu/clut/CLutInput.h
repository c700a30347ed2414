#pragma once
// LUTs loaded from outside instead of computed: a square 2D table stored as an
// image (the profiles' LUT payloads) and a 3D table of float RGBA entries from
// memory (the compiled-in colour-space tables).

#include <cstddef>
#include <memory>
#include <vector>

#include "vorlance/gpu/TextureInput.h"
#include "vorlance/gpu/clut/CLut.h"

namespace vorlance {

// Every load keeps TextureInput's behaviour and then takes the LUT size from
// the texture: level = round(cbrt(width)), size = level^2. An image that is
// not L^3 x L^3 texels with L >= 2 is refused with Error 300 and leaves the
// input as it was (texture and size), instead of being read as a table it is not.
class CLutSquareInput : public CLut, public TextureInput {
public:
    explicit CLutSquareInput(const void* command_queue);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
    std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
    size_t get_lut_size() const override { return lut_size_; }
    Type get_lut_type() const override { return lut_2d; }

    using TextureInput::load_from_data;
    Error load_from_image(const uint8_t* data, size_t length) override;
    Error load_from_image(const std::vector<uint8_t>& image) override;
    Error load_from_data(const void* data, size_t width, size_t height) override;
    Error load_from_data(const void* data, size_t width, size_t height, size_t depth) override;
    Error load_from_data(const std::vector<uint8_t>& data, size_t width, size_t height) override;
    Error load_from_data(const std::vector<float>& data, size_t width, size_t height) override;
    Error load_from_data(const std::vector<float>& data, size_t width, size_t height, size_t depth) override;

    // Whether a texture of that size holds a square 2D table, and its LUT size.
    static size_t lut_size_of_image(size_t width, size_t height);

private:
    // Runs a load and takes the size, or undoes a load of an image that is no table.
    template <class Load>
    Error load_checked(Load&& load);

    size_t lut_size_ = 0;
};

// A 3D table of N^3 entries of 4 floats (r, g, b, a), red fastest, uploaded as
// an N x N x N texture. The size is set before the load, so a failed load
// still reports it.
class CLutCubeInput : public CLut, public TextureInput {
public:
    explicit CLutCubeInput(const void* command_queue);

    const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
    std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
    size_t get_lut_size() const override { return lut_size_; }
    Type get_lut_type() const override { return lut_3d; }

    using TextureInput::load_from_data;
    Error load_from_data(const void* data, size_t size) override;
    Error load_from_data(const std::vector<float>& data, size_t size) override;

private:
    size_t lut_size_ = 0;
};

}  // namespace vorlance
