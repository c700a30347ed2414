/*
 * Creates CUDA arrays for 1D, 2D and 3D textures, gives each array a surface object and a texture
 * object, and keeps the handles as integers in a plain view struct. A family constructor first
 * runs the base constructor, which stores the coordinate mode and label, then records the extents,
 * allocates the array and hands it to make_objects. The base destructor releases what the view
 * holds. No context is made current here, so callers need the right one current for both creation
 * and destruction.
 */
#include "vorlance/gpu/cuda/TextureWrappers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vorlance/foundation/Error.h"
#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance::nvcc {

namespace {

constexpr const char* source_file = "src/platforms/cuda/TextureWrappers";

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

// Half storage (N != 0) is declared as four unsigned 16-bit channels, so an element read yields
// the raw bits of each half, not a converted float.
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
    // CUDA rejects linear filtering of integer channels under element-type reads, and halves are
    // stored as ushort4, so float4 with N = 1 gets point sampling like the integer types.
    return std::is_same_v<T, float4> && N == 0;
}

cudaArray_t array_of(unsigned long long handle) {
    return reinterpret_cast<cudaArray_t>(static_cast<std::uintptr_t>(handle));
}

unsigned long long handle_of(cudaArray_t array) {
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(array));
}

// The texture object of a view: the 2D view names it for its normalised reads.
unsigned long long& texture_object(VRLN_Texture1d& view) {
    return view.texture_;
}
unsigned long long& texture_object(VRLN_Texture2d& view) {
    return view.texture_normalized_;
}
unsigned long long& texture_object(VRLN_Texture3d& view) {
    return view.texture_;
}

}  // namespace

size_t texture::texel_bytes() const {
    // Tested before the switch because rgba16float has no case there and would fall to the 16-byte
    // default; four 16-bit halves take 8.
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

template <class View>
texture_with_view<View>::texture_with_view(const std::string& label, bool normalized) {
    view_.normalized_ = normalized;
    set_label(label);
}

template <class View>
texture_with_view<View>::~texture_with_view() {
    // Results are ignored: nothing can be done about a failed release.
    unsigned long long& object = texture_object(view_);
    // The texture and surface objects refer to the array, so they go before it. A handle of 0
    // means never created and is skipped, which lets a partly built texture pass through here.
    if (object != 0) cuTexObjectDestroy(object);
    if (view_.surface_ != 0) cuSurfObjectDestroy(view_.surface_);
    if (view_.mem_ != 0) cudaFreeArray(array_of(view_.mem_));
    object = 0;
    view_.surface_ = 0;
    view_.mem_ = 0;
}

template <class View>
cudaArray_const_t texture_with_view<View>::get_contents() const {
    return array_of(view_.mem_);
}

template <class View>
cudaArray_t texture_with_view<View>::get_contents() {
    return array_of(view_.mem_);
}

template <class View>
void texture_with_view<View>::set_label(const std::string& label) {
    label_ = label;
    // Clearing the field and copying at most its size minus one keeps the view's label
    // zero-terminated and free of old text. Were the field 32 bytes, a 40-character label would
    // keep its first 31 there, while label_ holds it whole.
    std::memset(view_.label_, 0, sizeof view_.label_);
    std::memcpy(view_.label_, label.data(), std::min(label.size(), sizeof view_.label_ - 1));
}

template <class View>
void texture_with_view<View>::make_objects(cudaArray_t array, bool linear) {
    // Stored before the first call that can throw, so from here on the base destructor owns the
    // array; the surface handle is likewise stored before the texture object is attempted.
    view_.mem_ = handle_of(array);
    cudaResourceDesc resource;
    std::memset(&resource, 0, sizeof resource);
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    cudaSurfaceObject_t surface = 0;
    cuda::check_cuda(cudaCreateSurfaceObject(&surface, &resource), source_file, __LINE__, "",
                     "cudaCreateSurfaceObject(&surface_, &resource)");
    view_.surface_ = surface;

    cudaTextureDesc sampling;
    std::memset(&sampling, 0, sizeof sampling);
    // CUDA honours mirror addressing only with normalised coordinates; with texel coordinates it
    // clamps to the edge instead.
    sampling.addressMode[0] = cudaAddressModeMirror;
    sampling.addressMode[1] = cudaAddressModeMirror;
    sampling.addressMode[2] = cudaAddressModeMirror;
    sampling.filterMode = linear ? cudaFilterModeLinear : cudaFilterModePoint;
    sampling.readMode = cudaReadModeElementType;
    sampling.sRGB = 0;
    sampling.normalizedCoords = view_.normalized_ ? 1 : 0;
    cudaTextureObject_t object = 0;
    cuda::check_cuda(cudaCreateTextureObject(&object, &resource, &sampling, nullptr), source_file, __LINE__, "",
                     "cudaCreateTextureObject(&texture_, &resource, &sampling, nullptr)");
    texture_object(view_) = object;
}

// A family's constructor that throws after the base is made leaves through
// the base's destructor, which releases whatever handles the view holds by then.

template <class T>
texture1d<T>::texture1d(size_t width, bool normalized, const std::string& label)
    : texture_with_view(label, normalized) {
    view_.width_ = width;
    cudaChannelFormatDesc channel = channel_of<T, 0>();
    cudaArray_t array = nullptr;
    // The surface flag is required here, as make_objects creates a surface object on this array.
    // No half variant exists in 1D, so float4 is stored as full 32-bit floats.
    cuda::check_cuda(cudaMallocArray(&array, &channel, width, 1, cudaArraySurfaceLoadStore), source_file, __LINE__, "",
                     "cudaMallocArray(&mem_, &channel, width_, 1, cudaArraySurfaceLoadStore)");
    make_objects(array, false);
}

template <class T>
TextureDesc::PixelFormat texture1d<T>::get_pixel_format() const {
    return format_of<T>();
}

template <class T, int N>
texture2d<T, N>::texture2d(size_t width, size_t height, bool normalized, const std::string& label)
    : texture_with_view(label, normalized) {
    view_.width_ = width;
    view_.height_ = height;
    view_.half_ = N != 0;
    // sizeof(T): 16 for float4 whatever the storage.
    view_.element_size_ = sizeof(T);
    cudaChannelFormatDesc channel = channel_of<T, N>();
    cudaArray_t array = nullptr;
    try {
        cuda::check_cuda(cudaMallocArray(&array, &channel, width, height, cudaArraySurfaceLoadStore), source_file,
                         __LINE__, "", "cudaMallocArray(&mem_, &channel, width_, height_, cudaArraySurfaceLoadStore)");
    } catch (const std::runtime_error& e) {
        // Puts the size and storage kind ahead of the CUDA text: a failed 64 by 32 half texture
        // reads "texture: 64x32 type: 1" and then the original message.
        throw std::runtime_error(format_error("texture: %ix%i type: %i %s\n", static_cast<int>(width),
                                              static_cast<int>(height), static_cast<int>(view_.half_), e.what()));
    }
    make_objects(array, filters_linearly<T, N>());
}

template <class T, int N>
TextureDesc::PixelFormat texture2d<T, N>::get_pixel_format() const {
    return N != 0 ? TextureDesc::rgba16float : format_of<T>();
}

template <class T, int N>
texture3d<T, N>::texture3d(size_t width, size_t height, size_t depth, bool normalized, const std::string& label)
    : texture_with_view(label, normalized) {
    view_.width_ = width;
    view_.height_ = height;
    view_.depth_ = depth;
    view_.half_ = N != 0;
    // As in 2D, this is the size of T and not of the stored texel: a half texture records 16 here
    // while texel_bytes() gives 8.
    view_.element_size_ = sizeof(T);
    cudaChannelFormatDesc channel = channel_of<T, N>();
    cudaArray_t array = nullptr;
    cuda::check_cuda(
        cudaMalloc3DArray(&array, &channel, make_cudaExtent(width, height, depth), cudaArraySurfaceLoadStore),
        source_file, __LINE__, "",
        "cudaMalloc3DArray(&mem_, &channel, make_cudaExtent(width_, height_, depth_), cudaArraySurfaceLoadStore)");
    make_objects(array, filters_linearly<T, N>());
}

template <class T, int N>
TextureDesc::PixelFormat texture3d<T, N>::get_pixel_format() const {
    return N != 0 ? TextureDesc::rgba16float : format_of<T>();
}

// The template members are defined in this source, so other sources can link only against the
// combinations instantiated here. A new texel type needs a line per family, and a matching branch
// in format_of, whose fallback is rgba8uint.
template class texture_with_view<VRLN_Texture1d>;
template class texture_with_view<VRLN_Texture2d>;
template class texture_with_view<VRLN_Texture3d>;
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

}  // namespace vorlance::nvcc
