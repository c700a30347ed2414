#pragma once
// The host side of the CUDA textures: the texture families that own a CUDA
// array, its surface object (kernels write through it) and its texture object
// (kernels read through it), and fill the plain view a kernel receives
// (VRLN_Texture1d, 2d or 3d of vorlance/gpu/kernels/shared/texture_views, the
// struct the device code reads). A launch binds get_view() and the driver
// copies get_view_size() bytes into the kernel parameter.
//
// Texture objects use mirrored addressing, element-type reads and the
// coordinate mode given at construction. Float textures of two and three
// dimensions are filtered linearly; half storage (16-bit channels holding half
// bits) and every integer format are point-sampled, because CUDA refuses
// linear filtering of reads that do not return floats.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <string>

#include "vorlance/gpu/TextureDesc.h"
#include "vorlance/gpu/kernels/shared/texture_views"

namespace vorlance::nvcc {

class texture {
public:
    virtual cudaArray_const_t get_contents() const = 0;
    virtual cudaArray_t get_contents() = 0;
    virtual const std::string& get_label() const = 0;
    virtual void set_label(const std::string& label) = 0;
    virtual TextureDesc::Type get_type() const = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
    virtual size_t get_width() const = 0;
    virtual size_t get_height() const = 0;
    virtual size_t get_depth() const = 0;
    // True when half floats are held as 16-bit channels.
    virtual bool is_half() const = 0;
    virtual ~texture() = default;
    // The view a kernel argument receives, and its size in bytes.
    virtual const void* get_view() const = 0;
    virtual size_t get_view_size() const = 0;

    // Bytes one texel occupies in the array (and in host copies of it).
    size_t texel_bytes() const;
};

// What every family shares: the view (which also holds the CUDA handles) and
// the label. The destructor releases the texture object, the surface object
// and the array, in that order.
template <class View>
class texture_with_view : public texture {
public:
    ~texture_with_view() override;
    texture_with_view(const texture_with_view&) = delete;
    texture_with_view& operator=(const texture_with_view&) = delete;

    cudaArray_const_t get_contents() const override;
    cudaArray_t get_contents() override;
    const std::string& get_label() const override { return label_; }
    void set_label(const std::string& label) override;
    size_t get_width() const override { return view_.width_; }
    const void* get_view() const override { return &view_; }
    size_t get_view_size() const override { return sizeof view_; }

    const View& view() const { return view_; }

protected:
    texture_with_view(const std::string& label, bool normalized);
    // Makes the array's surface and texture objects; the filter is linear
    // when `linear` is set.
    void make_objects(cudaArray_t array, bool linear);

    View view_{};
    std::string label_;
};

// T is the element type (float4, uint4, ushort4, uchar4); N = 1 stores float4
// texels as four 16-bit channels holding half bits. The constructors throw
// std::runtime_error with the CUDA error text of the failing call and release
// whatever they had made.
template <class T>
class texture1d final : public texture_with_view<VRLN_Texture1d> {
public:
    texture1d(size_t width, bool normalized, const std::string& label = std::string());

    TextureDesc::Type get_type() const override { return TextureDesc::i1d; }
    TextureDesc::PixelFormat get_pixel_format() const override;
    size_t get_height() const override { return 1; }
    size_t get_depth() const override { return 1; }
    bool is_half() const override { return false; }
};

template <class T, int N>
class texture2d final : public texture_with_view<VRLN_Texture2d> {
public:
    texture2d(size_t width, size_t height, bool normalized, const std::string& label = std::string());

    TextureDesc::Type get_type() const override { return TextureDesc::i2d; }
    TextureDesc::PixelFormat get_pixel_format() const override;
    size_t get_height() const override { return view_.height_; }
    size_t get_depth() const override { return 1; }
    bool is_half() const override { return view_.half_; }
};

template <class T, int N>
class texture3d final : public texture_with_view<VRLN_Texture3d> {
public:
    texture3d(size_t width, size_t height, size_t depth, bool normalized, const std::string& label = std::string());

    TextureDesc::Type get_type() const override { return TextureDesc::i3d; }
    TextureDesc::PixelFormat get_pixel_format() const override;
    size_t get_height() const override { return view_.height_; }
    size_t get_depth() const override { return view_.depth_; }
    bool is_half() const override { return view_.half_; }
};

extern template class texture1d<float4>;
extern template class texture1d<uint4>;
extern template class texture1d<ushort4>;
extern template class texture1d<uchar4>;
extern template class texture2d<float4, 0>;
extern template class texture2d<float4, 1>;
extern template class texture2d<uint4, 0>;
extern template class texture2d<ushort4, 0>;
extern template class texture2d<uchar4, 0>;
extern template class texture3d<float4, 0>;
extern template class texture3d<float4, 1>;
extern template class texture3d<uint4, 0>;
extern template class texture3d<ushort4, 0>;
extern template class texture3d<uchar4, 0>;

}  // namespace vorlance::nvcc
