#pragma once
// The host side of the CUDA texture wrappers.
//
// A kernel receives a texture as a byte copy of one of these objects: the
// encoder binds the wrapper's address and the driver copies sizeof(wrapper)
// bytes into the kernel parameter. The device code reads the fields at the
// offsets pinned below (the table pointer at 0 is never read there):
//
//   offset  texture1d (80)      texture2d (96)              texture3d (104)
//   0       table pointer       table pointer               table pointer
//   8       texture_            texture_normalized_         texture_
//   16      surface_            surface_                    surface_
//   24      width_              width_                      width_
//   32      normalized_         height_                     height_
//   40      mem_                normalized_ 40, half_ 41    depth_
//   48      label_              element_size_               normalized_ 48, half_ 49
//   56                          mem_                        element_size_
//   64                          label_                      mem_
//   72                                                      label_
//
// Each wrapper owns a CUDA array made for surface load/store, a surface object
// over it (kernels write through it) and a texture object over it (kernels
// read through it) with mirrored addressing, element-type reads and the
// coordinate mode given at construction. Float textures of two and three
// dimensions are filtered linearly; half storage (16-bit channels holding half
// bits) and every integer format are point-sampled, because CUDA refuses linear
// filtering of reads that do not return floats.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <string>

#include "vorlance/gpu/TextureDesc.h"

namespace vorlance::nvcc {

class texture {
public:
    virtual cudaArray_const_t get_contents() const = 0;             // 0
    virtual cudaArray_t get_contents() = 0;                         // 1
    virtual const std::string& get_label() const = 0;               // 2
    virtual void set_label(const std::string& label) = 0;           // 3
    virtual TextureDesc::Type get_type() const = 0;                 // 4
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;  // 5
    virtual size_t get_width() const = 0;                           // 6
    virtual size_t get_height() const = 0;                          // 7
    virtual size_t get_depth() const = 0;                           // 8
    // True when half floats are held as 16-bit channels.
    virtual bool is_half() const = 0;  // 9
    virtual ~texture() = default;      // 10

    // Bytes one texel occupies in the array (and in host copies of it).
    size_t texel_bytes() const;
};

// T is the element type (float4, uint4, ushort4, uchar4). The constructors
// throw std::runtime_error with the CUDA error text of the failing call and
// release whatever they had made.
template <class T>
class texture1d final : public texture {
public:
    texture1d(size_t width, bool normalized, const std::string& label = std::string());
    ~texture1d() override;
    texture1d(const texture1d&) = delete;
    texture1d& operator=(const texture1d&) = delete;

    cudaArray_const_t get_contents() const override { return mem_; }
    cudaArray_t get_contents() override { return mem_; }
    const std::string& get_label() const override { return label_; }
    void set_label(const std::string& label) override { label_ = label; }
    TextureDesc::Type get_type() const override { return TextureDesc::i1d; }
    TextureDesc::PixelFormat get_pixel_format() const override;
    size_t get_width() const override { return width_; }
    size_t get_height() const override { return 1; }
    size_t get_depth() const override { return 1; }
    bool is_half() const override { return false; }

    // The device-visible fields, in layout order.
    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    size_t width_ = 0;
    bool normalized_ = true;
    cudaArray_t mem_ = nullptr;
    std::string label_;
};

// N = 1 stores float4 texels as four 16-bit channels holding half bits.
template <class T, int N>
class texture2d final : public texture {
public:
    texture2d(size_t width, size_t height, bool normalized, const std::string& label = std::string());
    ~texture2d() override;
    texture2d(const texture2d&) = delete;
    texture2d& operator=(const texture2d&) = delete;

    cudaArray_const_t get_contents() const override { return mem_; }
    cudaArray_t get_contents() override { return mem_; }
    const std::string& get_label() const override { return label_; }
    void set_label(const std::string& label) override { label_ = label; }
    TextureDesc::Type get_type() const override { return TextureDesc::i2d; }
    TextureDesc::PixelFormat get_pixel_format() const override;
    size_t get_width() const override { return width_; }
    size_t get_height() const override { return height_; }
    size_t get_depth() const override { return 1; }
    bool is_half() const override { return half_; }

    cudaTextureObject_t texture_normalized_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    size_t width_ = 0;
    size_t height_ = 0;
    bool normalized_ = true;
    bool half_ = N != 0;
    // sizeof(T): 16 for float4 whatever N.
    size_t element_size_ = sizeof(T);
    cudaArray_t mem_ = nullptr;
    std::string label_;
};

template <class T, int N>
class texture3d final : public texture {
public:
    texture3d(size_t width, size_t height, size_t depth, bool normalized, const std::string& label = std::string());
    ~texture3d() override;
    texture3d(const texture3d&) = delete;
    texture3d& operator=(const texture3d&) = delete;

    cudaArray_const_t get_contents() const override { return mem_; }
    cudaArray_t get_contents() override { return mem_; }
    const std::string& get_label() const override { return label_; }
    void set_label(const std::string& label) override { label_ = label; }
    TextureDesc::Type get_type() const override { return TextureDesc::i3d; }
    TextureDesc::PixelFormat get_pixel_format() const override;
    size_t get_width() const override { return width_; }
    size_t get_height() const override { return height_; }
    size_t get_depth() const override { return depth_; }
    bool is_half() const override { return half_; }

    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    size_t width_ = 0;
    size_t height_ = 0;
    size_t depth_ = 0;
    bool normalized_ = true;
    bool half_ = N != 0;
    size_t element_size_ = sizeof(T);
    cudaArray_t mem_ = nullptr;
    std::string label_;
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
