#include "vorlance/gpu/cuda/TextureWrappers.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance::nvcc {

namespace {

constexpr const char* file_1d = "include/vorlance/gpu/kernels/cuda/texture1d";
constexpr const char* file_2d = "include/vorlance/gpu/kernels/cuda/texture2d";
constexpr const char* file_3d = "include/vorlance/gpu/kernels/cuda/texture3d";

template <class T>
constexpr TextureDesc::PixelFormat format_of() {
    if constexpr (std::is_same_v<T, float4>)
        return TextureDesc::rgba32float;
    else if constexpr (std::is_same_v<T, uint4>)
        return TextureDesc::rgba32uint;
    else if constexpr (std::is_same_v<T, ushort4>)
        return TextureDesc::rgba16uint;
    else
        return TextureDesc::rgba8uint;
}

template <class T, int N>
cudaChannelFormatDesc channel_of() {
    if constexpr (N != 0)
        return cudaCreateChannelDesc<ushort4>();
    else
        return cudaCreateChannelDesc<T>();
}

// Linear filtering only where the read returns floats from float storage.
template <class T, int N>
constexpr bool filters_linearly() {
    return std::is_same_v<T, float4> && N == 0;
}

// The surface object over the whole array, then the texture object over it.
void make_objects(cudaArray_t array, bool linear, bool normalized, const char* file, cudaSurfaceObject_t& surface,
                  cudaTextureObject_t& texture_object) {
    cudaResourceDesc resource;
    std::memset(&resource, 0, sizeof resource);
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    cuda::check_cuda(cudaCreateSurfaceObject(&surface, &resource), file, __LINE__, "",
                     "cudaCreateSurfaceObject(&surface_, &resource)");

    cudaTextureDesc sampling;
    std::memset(&sampling, 0, sizeof sampling);
    sampling.addressMode[0] = cudaAddressModeMirror;
    sampling.addressMode[1] = cudaAddressModeMirror;
    sampling.addressMode[2] = cudaAddressModeMirror;
    sampling.filterMode = linear ? cudaFilterModeLinear : cudaFilterModePoint;
    sampling.readMode = cudaReadModeElementType;
    sampling.sRGB = 0;
    sampling.normalizedCoords = normalized ? 1 : 0;
    cuda::check_cuda(cudaCreateTextureObject(&texture_object, &resource, &sampling, nullptr), file, __LINE__, "",
                     "cudaCreateTextureObject(&texture_, &resource, &sampling, nullptr)");
}

// In the order the objects must go: texture, surface, array. Results are
// ignored: nothing can be done about a failed release.
void release(cudaTextureObject_t& texture_object, cudaSurfaceObject_t& surface, cudaArray_t& array) {
    if (texture_object != 0) cuTexObjectDestroy(texture_object);
    if (surface != 0) cuSurfObjectDestroy(surface);
    if (array != nullptr) cudaFreeArray(array);
    texture_object = 0;
    surface = 0;
    array = nullptr;
}

}  // namespace

size_t texture::texel_bytes() const {
    if (is_half()) return 8;
    switch (get_pixel_format()) {
        case TextureDesc::rgba8uint:
            return 4;
        case TextureDesc::rgba16uint:
            return 8;
        default:
            return 16;
    }
}

template <class T>
texture1d<T>::texture1d(size_t width, bool normalized, const std::string& label)
    : width_(width), normalized_(normalized), label_(label) {
    cudaChannelFormatDesc channel = channel_of<T, 0>();
    try {
        cuda::check_cuda(cudaMallocArray(&mem_, &channel, width_, 1, cudaArraySurfaceLoadStore), file_1d, __LINE__, "",
                         "cudaMallocArray(&mem_, &channel, width_, 1, cudaArraySurfaceLoadStore)");
        make_objects(mem_, false, normalized_, file_1d, surface_, texture_);
    } catch (...) {
        release(texture_, surface_, mem_);
        throw;
    }
}

template <class T>
texture1d<T>::~texture1d() {
    release(texture_, surface_, mem_);
}

template <class T>
TextureDesc::PixelFormat texture1d<T>::get_pixel_format() const {
    return format_of<T>();
}

template <class T, int N>
texture2d<T, N>::texture2d(size_t width, size_t height, bool normalized, const std::string& label)
    : width_(width), height_(height), normalized_(normalized), label_(label) {
    cudaChannelFormatDesc channel = channel_of<T, N>();
    try {
        try {
            cuda::check_cuda(cudaMallocArray(&mem_, &channel, width_, height_, cudaArraySurfaceLoadStore), file_2d,
                             __LINE__, "",
                             "cudaMallocArray(&mem_, &channel, width_, height_, cudaArraySurfaceLoadStore)");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(format_error("texture: %ix%i type: %i %s\n", static_cast<int>(width_),
                                                  static_cast<int>(height_), static_cast<int>(half_), e.what()));
        }
        make_objects(mem_, filters_linearly<T, N>(), normalized_, file_2d, surface_, texture_normalized_);
    } catch (...) {
        release(texture_normalized_, surface_, mem_);
        throw;
    }
}

template <class T, int N>
texture2d<T, N>::~texture2d() {
    release(texture_normalized_, surface_, mem_);
}

template <class T, int N>
TextureDesc::PixelFormat texture2d<T, N>::get_pixel_format() const {
    return N != 0 ? TextureDesc::rgba16float : format_of<T>();
}

template <class T, int N>
texture3d<T, N>::texture3d(size_t width, size_t height, size_t depth, bool normalized, const std::string& label)
    : width_(width), height_(height), depth_(depth), normalized_(normalized), label_(label) {
    cudaChannelFormatDesc channel = channel_of<T, N>();
    try {
        cuda::check_cuda(
            cudaMalloc3DArray(&mem_, &channel, make_cudaExtent(width_, height_, depth_), cudaArraySurfaceLoadStore),
            file_3d, __LINE__, "",
            "cudaMalloc3DArray(&mem_, &channel, make_cudaExtent(width_, height_, depth_), "
            "cudaArraySurfaceLoadStore)");
        make_objects(mem_, filters_linearly<T, N>(), normalized_, file_3d, surface_, texture_);
    } catch (...) {
        release(texture_, surface_, mem_);
        throw;
    }
}

template <class T, int N>
texture3d<T, N>::~texture3d() {
    release(texture_, surface_, mem_);
}

template <class T, int N>
TextureDesc::PixelFormat texture3d<T, N>::get_pixel_format() const {
    return N != 0 ? TextureDesc::rgba16float : format_of<T>();
}

template class texture1d<float4>;
template class texture1d<uint4>;
template class texture1d<ushort4>;
template class texture1d<uchar4>;
template class texture2d<float4, 0>;
template class texture2d<float4, 1>;
template class texture2d<uint4, 0>;
template class texture2d<ushort4, 0>;
template class texture2d<uchar4, 0>;
template class texture3d<float4, 0>;
template class texture3d<float4, 1>;
template class texture3d<uint4, 0>;
template class texture3d<ushort4, 0>;
template class texture3d<uchar4, 0>;

// The byte layout the device code reads. offsetof on classes with virtual
// functions is conditionally supported; g++ gives the plain member offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(std::string) == 32, "the wrapper layout assumes a 32-byte std::string");

using half2d = texture2d<float4, 1>;
using half3d = texture3d<float4, 1>;

static_assert(sizeof(texture1d<float4>) == 80);
static_assert(offsetof(texture1d<float4>, texture_) == 8);
static_assert(offsetof(texture1d<float4>, surface_) == 16);
static_assert(offsetof(texture1d<float4>, width_) == 24);
static_assert(offsetof(texture1d<float4>, normalized_) == 32);
static_assert(offsetof(texture1d<float4>, mem_) == 40);
static_assert(offsetof(texture1d<float4>, label_) == 48);

static_assert(sizeof(half2d) == 96);
static_assert(offsetof(half2d, texture_normalized_) == 8);
static_assert(offsetof(half2d, surface_) == 16);
static_assert(offsetof(half2d, width_) == 24);
static_assert(offsetof(half2d, height_) == 32);
static_assert(offsetof(half2d, normalized_) == 40);
static_assert(offsetof(half2d, half_) == 41);
static_assert(offsetof(half2d, element_size_) == 48);
static_assert(offsetof(half2d, mem_) == 56);
static_assert(offsetof(half2d, label_) == 64);

static_assert(sizeof(half3d) == 104);
static_assert(offsetof(half3d, texture_) == 8);
static_assert(offsetof(half3d, surface_) == 16);
static_assert(offsetof(half3d, width_) == 24);
static_assert(offsetof(half3d, height_) == 32);
static_assert(offsetof(half3d, depth_) == 40);
static_assert(offsetof(half3d, normalized_) == 48);
static_assert(offsetof(half3d, half_) == 49);
static_assert(offsetof(half3d, element_size_) == 56);
static_assert(offsetof(half3d, mem_) == 64);
static_assert(offsetof(half3d, label_) == 72);

// Every instance has the layout of its family, whatever the element type.
static_assert(sizeof(texture1d<uchar4>) == 80 && sizeof(texture2d<uchar4, 0>) == 96 &&
              sizeof(texture3d<uchar4, 0>) == 104);
#pragma GCC diagnostic pop

}  // namespace vorlance::nvcc
