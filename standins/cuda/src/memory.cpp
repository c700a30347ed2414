// Device memory, arrays, copies and texture and surface objects of the CUDA
// stand-in. Device memory is host memory counted against the device's
// simulated size; a device pointer is a host address, so kernels dereference
// it directly. Copies check that their device side lies inside one
// allocation, which turns an out-of-bounds copy into cudaErrorInvalidValue
// instead of memory corruption.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "state.h"

using namespace vorlance_standin::impl;
using vorlance_standin::detail::ArrayView;
using vorlance_standin::detail::ChannelType;

namespace vorlance_standin::impl {

namespace {

// The value a caller stored in an enumeration field, read as an integer: a
// value outside the enumeration (which the checks refuse) must not be loaded
// as the enumeration type.
template <class E>
int stored_value(const E& field) {
    // The copy below fills exactly one int, so an enumeration of another width would be read short
    // or past its end. This stops such a type at compile time.
    static_assert(sizeof(E) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}
// Alignment in bytes of every block from allocate_bytes, both linear memory and array storage.
constexpr std::size_t allocation_alignment = 256;

// Returns null when the host has no memory left; the caller then has to give back the bytes it
// reserved on the device.
unsigned char* allocate_bytes(std::size_t bytes) {
    // Rounds up to a multiple of the alignment, which aligned_alloc expects of its size. For 300
    // bytes this is 555 / 256 = 2 blocks, so 512. The rounding is not charged to the device:
    // callers reserve and release the size they asked for.
    const std::size_t rounded = (bytes + allocation_alignment - 1) / allocation_alignment * allocation_alignment;
    return static_cast<unsigned char*>(std::aligned_alloc(allocation_alignment, rounded));
}
}  // namespace

// Runs when the last holder of the storage lets go. The array and the texture and surface records
// made from it share one storage, so cudaFreeArray alone does not free texels that a texture still
// reads.
ArrayStorage::~ArrayStorage() {
    std::free(data);
    // The device is null until make_array has both the reservation and the buffer, so a half-built
    // storage gives nothing back here and make_array releases the bytes itself.
    if (device) device->release(bytes);
}

// Tells whether size bytes from p lie inside one registered allocation. Array storage is not
// registered in allocations, so it does not count. The function locks the registry itself, and its
// callers here come without that lock.
bool device_range(const void* p, std::size_t size) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Finds the first allocation that starts after p; the one before it is the only one that can
    // contain p. If there is none before it, p lies below every allocation.
    auto it = r.allocations.upper_bound(a);
    if (it == r.allocations.begin()) return false;
    --it;
    const std::uintptr_t offset = a - it->first;
    // Written as a subtraction so that a huge size cannot wrap around. With a base of 4096 and 100
    // bytes, p = 4186 leaves 10 bytes, so size 20 is refused. A size of 0 exactly at the end
    // passes, which is why is_device_pointer asks for 1 byte.
    return offset <= it->second.size && size <= it->second.size - offset;
}

// A pointer inside an allocation (not one past its end, where host memory
// may begin).
bool is_device_pointer(const void* p) {
    return p != nullptr && device_range(p, 1);
}

// Removes everything that belongs to one context from the registry, then frees it. Ownership is
// decided by comparing the raw context pointer each record stored when it was made.
void release_context_objects(CUctx_st* ctx) {
    // Objects are moved out under the lock and destroyed after it, because
    // destroying a module runs the module's own static destructors.
    std::vector<std::shared_ptr<void>> doomed;
    // Each entry is copied with its base address, because the device and size are still needed
    // after the map entry is gone.
    std::vector<std::pair<std::uintptr_t, Allocation>> freed;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Works on each map whose values carry a context. The caller must hold the registry lock,
        // since the maps are changed while being walked.
        auto sweep = [&](auto& map) {
            for (auto it = map.begin(); it != map.end();) {
                if (it->second->context == ctx) {
                    // The extra reference keeps the object alive through the erase below, so its
                    // destructor cannot run while the lock is held. A shared_ptr<void> still
                    // remembers how to destroy the original type.
                    doomed.push_back(it->second);
                    // erase returns the next valid iterator, so the loop advances either here or
                    // in the other branch, not in both.
                    it = map.erase(it);
                } else {
                    ++it;
                }
            }
        };
        sweep(r.streams);
        sweep(r.events);
        sweep(r.arrays);
        sweep(r.textures);
        sweep(r.surfaces);
        // Function records skip the doomed list and are dropped at once, ahead of the modules
        // swept next.
        for (auto it = r.functions.begin(); it != r.functions.end();) {
            it = it->second->context == ctx ? r.functions.erase(it) : std::next(it);
        }
        sweep(r.modules);
        for (auto it = r.allocations.begin(); it != r.allocations.end();) {
            if (it->second.context == ctx) {
                freed.emplace_back(it->first, it->second);
                it = r.allocations.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The lock is released by now and the entries are out of the map, so no lookup can find these
    // addresses while they are being freed.
    for (auto& [base, a] : freed) {
        std::free(reinterpret_cast<void*>(base));
        a.device->release(a.size);
    }
    // Drops the references explicitly at this point, after the linear memory has been returned. An
    // object that another holder still references survives until that holder lets go.
    doomed.clear();
}

}  // namespace vorlance_standin::impl

namespace {

// Failures of the runtime entry points in this file leave through here, so runtime_result sees
// each one. Driver entry points return their CUresult directly and do not use it.
cudaError_t fail(cudaError_t e) {
    return runtime_result(e);
}

// Checks one side of a copy of size bytes against its memory kind.
bool side_ok(const void* p, std::size_t size, bool device) {
    if (!p) return false;
    // A host pointer can only be checked for null, since nothing records the extent of host
    // memory. A device pointer must cover the whole size within one allocation.
    return device ? device_range(p, size) : true;
}

// Splits a copy kind into "source is device" and "destination is device";
// cudaMemcpyDefault looks the pointers up.
bool resolve_kind(cudaMemcpyKind kind, const void* dst, const void* src, bool& dst_device, bool& src_device) {
    switch (kind) {
        case cudaMemcpyHostToHost:
            dst_device = false;
            src_device = false;
            return true;
        case cudaMemcpyHostToDevice:
            dst_device = true;
            src_device = false;
            return true;
        case cudaMemcpyDeviceToHost:
            dst_device = false;
            src_device = true;
            return true;
        case cudaMemcpyDeviceToDevice:
            dst_device = true;
            src_device = true;
            return true;
        case cudaMemcpyDefault:
            // A pointer that is not inside a registered allocation counts as host memory. That
            // includes null and the data of an array, so callers that copy to or from arrays must
            // treat the array side separately for this kind.
            dst_device = is_device_pointer(dst);
            src_device = is_device_pointer(src);
            return true;
    }
    // Reached for a value outside the enumeration; callers report it as
    // cudaErrorInvalidMemcpyDirection.
    return false;
}

// Returns a shared reference, so the array stays alive for the caller's whole operation even if
// another thread calls cudaFreeArray meanwhile. An unknown handle gives null without being
// dereferenced.
std::shared_ptr<cudaArray> find_array(const cudaArray* a) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.arrays.find(const_cast<cudaArray*>(a));
    return it == r.arrays.end() ? nullptr : it->second;
}

cudaError_t malloc_impl(void** devPtr, std::size_t size) {
    if (!devPtr) return fail(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    // CUDA_SUCCESS is zero, so the condition is true only on failure. The same pattern is used for
    // runtime_context and lock_stream throughout.
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    // A zero-size request succeeds with a null pointer and registers nothing; cudaFree accepts
    // that null again.
    if (size == 0) {
        *devPtr = nullptr;
        return cudaSuccess;
    }
    // The simulated device memory is claimed before host memory is touched, so exceeding the
    // device's size fails even when the host has plenty. Each later failure must release the
    // claim.
    if (!ctx->device->reserve(size)) return fail(cudaErrorMemoryAllocation);
    unsigned char* p = allocate_bytes(size);
    if (!p) {
        ctx->device->release(size);
        return fail(cudaErrorMemoryAllocation);
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The requested size is recorded, not the rounded one. A 100-byte allocation occupies 256
    // bytes of host memory, yet a copy of 101 bytes into it is refused.
    r.allocations.emplace(reinterpret_cast<std::uintptr_t>(p), Allocation{size, ctx.get(), ctx->device});
    *devPtr = p;
    return cudaSuccess;
}

// Shared by cudaMemcpy and cudaMemcpyAsync, which differ only in the stream they pass. The bytes
// are already copied when it returns, so the asynchronous form completes inside the call too.
cudaError_t memcpy_impl(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    bool dst_device = false, src_device = false;
    if (!resolve_kind(kind, dst, src, dst_device, src_device)) return fail(cudaErrorInvalidMemcpyDirection);
    // Declared at function scope so that what lock_stream puts into it lasts until the copy has
    // finished.
    StreamGuard guard;
    if (CUresult r = lock_stream(ctx, stream, guard)) return fail(to_runtime(r));
    // Comes after the direction and stream checks but before the pointer checks: an empty copy
    // still reports a bad kind, yet accepts null pointers.
    if (count == 0) return cudaSuccess;
    if (!side_ok(dst, count, dst_device) || !side_ok(src, count, src_device)) return fail(cudaErrorInvalidValue);
    auto* to = static_cast<unsigned char*>(dst);
    const auto* from = static_cast<const unsigned char*>(src);
    if (to + count <= from || from + count <= to) {
        // Disjoint ranges: in pieces on the launch pool when large.
        constexpr std::size_t piece = std::size_t{1} << 16;
        // Whole 64 KiB pieces go to copy_rows as rows without gaps, and the memcpy below takes the
        // rest. For 200000 bytes that is 3 pieces (196608 bytes) and a tail of 3392. Below 65536
        // bytes there are no pieces and the tail is the whole copy.
        const std::size_t pieces = count / piece;
        copy_rows(to, piece, from, piece, piece, pieces);
        std::memcpy(to + pieces * piece, from + pieces * piece, count - pieces * piece);
        return cudaSuccess;
    }
    // The ranges overlap, so splitting them could overwrite source bytes before they are read;
    // memmove handles this in one go.
    std::memmove(dst, src, count);
    return cudaSuccess;
}

cudaError_t memset_impl(void* devPtr, int value, std::size_t count, cudaStream_t stream) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    StreamGuard guard;
    if (CUresult r = lock_stream(ctx, stream, guard)) return fail(to_runtime(r));
    if (count == 0) return cudaSuccess;
    // The target must be device memory, so a host pointer is refused here even though the memset
    // below could write to it.
    if (!device_range(devPtr, count)) return fail(cudaErrorInvalidValue);
    std::memset(devPtr, value, count);
    return cudaSuccess;
}

// A channel layout the stand-in stores: 1, 2 or 4 channels of one size,
// 8/16/32-bit integers or 16/32-bit floats.
bool channel_type(const cudaChannelFormatDesc& d, ChannelType& type, int& channels) {
    const int bits = d.x;
    channels = 1;
    if (d.y != 0) {
        // All used channels must have the width of x. Two channels of 8 and 16 bits are refused.
        if (d.y != bits) return false;
        channels = 2;
        // If either z or w is set, both must match, so three channels fail: {8, 8, 8, 0} stops
        // here because w is 0.
        if (d.z != 0 || d.w != 0) {
            if (d.z != bits || d.w != bits) return false;
            channels = 4;
        }
    } else if (d.z != 0 || d.w != 0) {
        // A gap, such as x and z without y, is not a valid layout.
        return false;
    }
    switch (d.f) {
        case cudaChannelFormatKindUnsigned:
            if (bits == 8)
                type = ChannelType::u8;
            else if (bits == 16)
                type = ChannelType::u16;
            else if (bits == 32)
                type = ChannelType::u32;
            else
                return false;
            return true;
        case cudaChannelFormatKindSigned:
            if (bits == 8)
                type = ChannelType::s8;
            else if (bits == 16)
                type = ChannelType::s16;
            else if (bits == 32)
                type = ChannelType::s32;
            else
                return false;
            return true;
        case cudaChannelFormatKindFloat:
            if (bits == 16)
                type = ChannelType::f16;
            else if (bits == 32)
                type = ChannelType::f32;
            else
                return false;
            return true;
        default:
            return false;
    }
}

// Builds the storage first and the array object around it, and registers the array last, so other
// threads never find a half-built one. The caller's handle is written only on success.
cudaError_t make_array(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent, unsigned int flags,
                       bool three_d_call) {
    if (!array || !desc) return fail(cudaErrorInvalidValue);
    ChannelType type{};
    int channels = 0;
    if (!channel_type(*desc, type, channels)) return fail(cudaErrorInvalidChannelDescriptor);
    // Any other flag, such as the one for layered arrays, is refused rather than silently ignored.
    if (flags & ~static_cast<unsigned int>(cudaArraySurfaceLoadStore | cudaArrayTextureGather))
        return fail(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    const auto& c = ctx->device->config;
    // The dimension follows from which extents are non-zero: height 0 and depth 0 means 1D, depth
    // 0 means 2D. It selects the device limit that applies below.
    int dims = 1;
    if (extent.height > 0) dims = 2;
    if (extent.depth > 0) dims = 3;
    if (extent.width == 0 || (extent.depth > 0 && extent.height == 0)) return fail(cudaErrorInvalidValue);
    if (!three_d_call && extent.depth > 0) return fail(cudaErrorInvalidValue);
    // Unused dimensions count as 1 in the sizes and in the view, while a->extent keeps the zeros
    // the caller passed.
    const std::size_t w = extent.width, h = std::max<std::size_t>(extent.height, 1),
                      d = std::max<std::size_t>(extent.depth, 1);
    bool fits = false;
    if (dims == 1) fits = w <= static_cast<std::size_t>(c.max_texture_1d);
    if (dims == 2)
        fits = w <= static_cast<std::size_t>(c.max_texture_2d[0]) && h <= static_cast<std::size_t>(c.max_texture_2d[1]);
    if (dims == 3)
        fits = w <= static_cast<std::size_t>(c.max_texture_3d[0]) &&
               h <= static_cast<std::size_t>(c.max_texture_3d[1]) && d <= static_cast<std::size_t>(c.max_texture_3d[2]);
    // The limits are checked before any size is computed. They are held as int, so the narrowing
    // casts in the view lose nothing.
    if (!fits) return fail(cudaErrorInvalidValue);
    // Bytes per texel. Two 16-bit channels give 4, so a 640 x 480 array has rows of 2560 bytes and
    // takes 1228800 bytes in all.
    const int element = channels * (desc->x / 8);
    const std::size_t row = w * static_cast<std::size_t>(element);
    const std::size_t bytes = row * h * d;

    auto storage = std::make_shared<ArrayStorage>();
    if (!ctx->device->reserve(bytes)) return fail(cudaErrorMemoryAllocation);
    storage->data = allocate_bytes(bytes);
    if (!storage->data) {
        ctx->device->release(bytes);
        return fail(cudaErrorMemoryAllocation);
    }
    // Set only now that the buffer exists; from here on the ArrayStorage destructor is what gives
    // the reservation back.
    storage->device = ctx->device;
    storage->bytes = bytes;

    auto a = std::make_shared<cudaArray>();
    a->context = ctx.get();
    a->desc = *desc;
    a->extent = extent;
    a->flags = flags;
    // The pitches at the end have no padding: a row is exactly width times element size, and a
    // slice is exactly height rows.
    a->view = ArrayView{storage->data,
                        static_cast<int>(w),
                        static_cast<int>(h),
                        static_cast<int>(d),
                        dims,
                        channels,
                        type,
                        element,
                        row,
                        row * h};
    a->storage = std::move(storage);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The object's own address is the handle. The map's reference keeps it valid until
    // cudaFreeArray or the release of its context.
    r.arrays.emplace(a.get(), a);
    *array = a.get();
    return cudaSuccess;
}

// Copies height rows of width bytes between an array (at byte offset x, row
// y of slice 0) and linear memory with the given pitch.
cudaError_t copy_2d_array(const std::shared_ptr<cudaArray>& a, std::size_t x, std::size_t y, void* linear,
                          std::size_t pitch, std::size_t width, std::size_t height, bool linear_is_device,
                          bool to_array, cudaStream_t stream) {
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    StreamGuard guard;
    if (CUresult r = lock_stream(ctx, stream, guard)) return fail(to_runtime(r));
    if (width == 0 || height == 0) return cudaSuccess;
    if (!linear) return fail(cudaErrorInvalidValue);
    // With a pitch smaller than the width, consecutive rows in linear memory would overlap.
    if (pitch < width) return fail(cudaErrorInvalidPitchValue);
    const ArrayView& v = a->view;
    const std::size_t row_bytes = v.row_pitch;
    // Offset first, then the remaining room, so that large values cannot wrap. In a 2560-byte row,
    // x = 2500 leaves 60 bytes, so a width of 100 is refused.
    if (x > row_bytes || width > row_bytes - x || y > static_cast<std::size_t>(v.height) ||
        height > static_cast<std::size_t>(v.height) - y)
        return fail(cudaErrorInvalidValue);
    // The last row needs only its width, not a full pitch: pitch 256, width 100 and height 3 need
    // 2 * 256 + 100 = 612 bytes. A buffer that ends right after the last row is therefore
    // accepted.
    if (linear_is_device && !device_range(linear, pitch * (height - 1) + width)) return fail(cudaErrorInvalidValue);
    auto* bytes = static_cast<unsigned char*>(linear);
    unsigned char* array_rows = v.data + y * v.row_pitch + x;
    if (to_array) {
        copy_rows(array_rows, v.row_pitch, bytes, pitch, width, height);
    } else {
        copy_rows(bytes, pitch, array_rows, v.row_pitch, width, height);
    }
    return cudaSuccess;
}

// One side of a 3D copy: either an array (positions and widths in texels) or
// a pitched pointer (positions and widths in bytes).
struct Side3D {
    std::shared_ptr<cudaArray> array;
    unsigned char* ptr = nullptr;
    std::size_t pitch = 0;
    std::size_t slice = 0;
    bool device = false;
};

// Resolves both sides to an array or a pointer, checks each against its bounds, and only then
// copies, so a refused copy leaves the destination untouched.
cudaError_t copy_3d(const cudaMemcpy3DParms* p, cudaStream_t stream) {
    if (!p) return fail(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    const bool src_is_array = p->srcArray != nullptr, dst_is_array = p->dstArray != nullptr;
    // Each side must name exactly one of array and pointer; the comparison is true when both or
    // neither are given.
    if (src_is_array == (p->srcPtr.ptr != nullptr) || dst_is_array == (p->dstPtr.ptr != nullptr))
        return fail(cudaErrorInvalidValue);
    Side3D src, dst;
    if (src_is_array && !(src.array = find_array(p->srcArray))) return fail(cudaErrorInvalidResourceHandle);
    if (dst_is_array && !(dst.array = find_array(p->dstArray))) return fail(cudaErrorInvalidResourceHandle);
    bool dst_device = false, src_device = false;
    if (!resolve_kind(p->kind, p->dstPtr.ptr, p->srcPtr.ptr, dst_device, src_device))
        return fail(cudaErrorInvalidMemcpyDirection);
    // An array counts as device memory, so the kind must say so for its side. cudaMemcpyDefault is
    // exempt because an array side has a null pointer, which resolve_kind looked up as host.
    if ((src_is_array && !src_device && p->kind != cudaMemcpyDefault) ||
        (dst_is_array && !dst_device && p->kind != cudaMemcpyDefault))
        return fail(cudaErrorInvalidMemcpyDirection);
    StreamGuard guard;
    if (CUresult r = lock_stream(ctx, stream, guard)) return fail(to_runtime(r));
    const cudaExtent e = p->extent;
    // An empty extent succeeds once handles, direction and stream are accepted; positions and
    // pitches are not looked at.
    if (e.width == 0 || e.height == 0 || e.depth == 0) return cudaSuccess;

    // The element size turns array widths into bytes; with no array the extent is in bytes already.
    std::size_t element = 1;
    if (src.array) element = static_cast<std::size_t>(src.array->view.element_size);
    if (dst.array) {
        // Between two arrays only the texel size has to agree, not the format: four 8-bit channels
        // can be copied to one 32-bit float.
        if (src.array && static_cast<std::size_t>(dst.array->view.element_size) != element)
            return fail(cudaErrorInvalidValue);
        element = static_cast<std::size_t>(dst.array->view.element_size);
    }
    // With an array on either side, the width is in texels: 64 texels of 4 bytes make 256 bytes
    // per row. The pointer side's x position remains in bytes.
    const std::size_t row_bytes = e.width * element;

    // Positions and extents are compared in texels, rows and slices, each as an offset followed by
    // the room left after it.
    auto check_array = [&](const cudaArray& a, const cudaPos& pos) {
        const ArrayView& v = a.view;
        return pos.x <= static_cast<std::size_t>(v.width) && e.width <= static_cast<std::size_t>(v.width) - pos.x &&
               pos.y <= static_cast<std::size_t>(v.height) && e.height <= static_cast<std::size_t>(v.height) - pos.y &&
               pos.z <= static_cast<std::size_t>(v.depth) && e.depth <= static_cast<std::size_t>(v.depth) - pos.z;
    };
    auto check_pointer = [&](const cudaPitchedPtr& ptr, const cudaPos& pos, bool device) -> cudaError_t {
        // A row must end within its pitch. With pitch 256 and x = 200, a row of 100 bytes would
        // reach 300 and is refused.
        if (ptr.pitch < pos.x + row_bytes) return cudaErrorInvalidPitchValue;
        // The slice height of the linear memory. A ysize that is too small is replaced by the rows
        // actually needed, which the test below tolerates only for a single slice.
        const std::size_t rows_per_slice = std::max(ptr.ysize, pos.y + e.height);
        const std::size_t first = (pos.z * rows_per_slice + pos.y) * ptr.pitch + pos.x;
        // End of the last row of the last slice. With pitch 256, ysize 16, position z = 1,
        // 100-byte rows, 16 rows and 2 slices, the copy runs from 4096 to 47 * 256 + 100 = 12132.
        // That span must lie in one allocation.
        const std::size_t last =
            ((pos.z + e.depth - 1) * rows_per_slice + pos.y + e.height - 1) * ptr.pitch + pos.x + row_bytes;
        if (ptr.ysize < pos.y + e.height && e.depth > 1) return cudaErrorInvalidValue;
        if (device && !device_range(static_cast<unsigned char*>(ptr.ptr) + first, last - first))
            return cudaErrorInvalidValue;
        return cudaSuccess;
    };
    if (src.array && !check_array(*src.array, p->srcPos)) return fail(cudaErrorInvalidValue);
    if (dst.array && !check_array(*dst.array, p->dstPos)) return fail(cudaErrorInvalidValue);
    if (!src.array) {
        if (cudaError_t err = check_pointer(p->srcPtr, p->srcPos, src_device)) return fail(err);
    }
    if (!dst.array) {
        if (cudaError_t err = check_pointer(p->dstPtr, p->dstPos, dst_device)) return fail(err);
    }

    // Address of row y in slice z of the copied box. It must use the same rows_per_slice rule as
    // check_pointer, or the rows copied would not be the ones that were checked.
    auto row_address = [&](const Side3D& side, const cudaPitchedPtr& ptr, const cudaPos& pos, std::size_t y,
                           std::size_t z) -> unsigned char* {
        if (side.array) {
            const ArrayView& v = side.array->view;
            return v.data + (pos.z + z) * v.slice_pitch + (pos.y + y) * v.row_pitch + pos.x * element;
        }
        const std::size_t rows_per_slice = std::max(ptr.ysize, pos.y + e.height);
        return static_cast<unsigned char*>(ptr.ptr) + ((pos.z + z) * rows_per_slice + pos.y + y) * ptr.pitch + pos.x;
    };
    // An array's storage is its own: a copy from or to one (not onto itself)
    // never overlaps, and large ones go in bands of rows on the launch pool.
    if ((src.array || dst.array) && src.array != dst.array) {
        const std::size_t dst_pitch = dst.array ? dst.array->view.row_pitch : p->dstPtr.pitch;
        const std::size_t src_pitch = src.array ? src.array->view.row_pitch : p->srcPtr.pitch;
        // One call per slice, because copy_rows steps by a single row pitch and cannot skip rows
        // left between the end of one box slice and the start of the next.
        for (std::size_t z = 0; z < e.depth; ++z) {
            copy_rows(row_address(dst, p->dstPtr, p->dstPos, 0, z), dst_pitch,
                      row_address(src, p->srcPtr, p->srcPos, 0, z), src_pitch, row_bytes, e.height);
        }
        return cudaSuccess;
    }
    // Pointer to pointer, or an array onto itself: source and destination rows may share bytes,
    // hence memmove, one row at a time.
    for (std::size_t z = 0; z < e.depth; ++z) {
        for (std::size_t y = 0; y < e.height; ++y) {
            std::memmove(row_address(dst, p->dstPtr, p->dstPos, y, z), row_address(src, p->srcPtr, p->srcPos, y, z),
                         row_bytes);
        }
    }
    return cudaSuccess;
}

template <class Record>
std::shared_ptr<Record> find_object(std::unordered_map<std::uintptr_t, std::shared_ptr<Record>>& map,
                                    unsigned long long handle) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = map.find(static_cast<std::uintptr_t>(handle));
    return it == map.end() ? nullptr : it->second;
}

// Registers a texture or surface record and gives its handle: the address of
// the object the record carries, which device code reads through.
template <class Record>
std::uintptr_t add_object(std::unordered_map<std::uintptr_t, std::shared_ptr<Record>>& map,
                          std::shared_ptr<Record> rec) {
    // Taken before the record is moved into the map. Moving the shared pointer does not move the
    // record, so the address stays valid as long as the map holds it.
    const auto handle = reinterpret_cast<std::uintptr_t>(&rec->object);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    map.emplace(handle, std::move(rec));
    return handle;
}

template <class Record>
bool erase_object(std::unordered_map<std::uintptr_t, std::shared_ptr<Record>>& map, unsigned long long handle) {
    // Declared before the lock so that it is destroyed after it: the record, and perhaps the array
    // storage it holds last, is freed with the registry unlocked.
    std::shared_ptr<Record> doomed;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = map.find(static_cast<std::uintptr_t>(handle));
    if (it == map.end()) return false;
    doomed = std::move(it->second);
    map.erase(it);
    return true;
}

}  // namespace

extern "C" {

cudaError_t cudaMalloc(void** devPtr, size_t size) {
    return malloc_impl(devPtr, size);
}

cudaError_t cudaFree(void* devPtr) {
    // Freeing null succeeds, even before any context has been set up.
    if (!devPtr) return cudaSuccess;
    Allocation a;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Only the exact base address matches. A pointer into the middle of an allocation, or one
        // already freed, returns cudaErrorInvalidValue and frees nothing.
        auto it = r.allocations.find(reinterpret_cast<std::uintptr_t>(devPtr));
        if (it == r.allocations.end()) return fail(cudaErrorInvalidValue);
        a = it->second;
        r.allocations.erase(it);
    }
    // The entry must be gone first. Otherwise another thread could be given the same address by
    // the allocator, and its emplace would not replace the old entry.
    std::free(devPtr);
    a.device->release(a.size);
    return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
    // A null stream is passed to lock_stream for the calls that name no stream.
    return memset_impl(devPtr, value, count, nullptr);
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream) {
    return memset_impl(devPtr, value, count, stream);
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind) {
    return memcpy_impl(dst, src, count, kind, nullptr);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind, cudaStream_t stream) {
    return memcpy_impl(dst, src, count, kind, stream);
}

CUresult cuMemGetAddressRange(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.allocations.upper_bound(static_cast<std::uintptr_t>(dptr));
    if (it == r.allocations.begin()) return CUDA_ERROR_NOT_FOUND;
    --it;
    // An address exactly at the end is outside, unlike in device_range, where an empty range may
    // start there.
    if (static_cast<std::uintptr_t>(dptr) - it->first >= it->second.size) return CUDA_ERROR_NOT_FOUND;
    // Either output may be null when the caller wants only the other one.
    if (pbase) *pbase = static_cast<CUdeviceptr>(it->first);
    if (psize) *psize = it->second.size;
    return CUDA_SUCCESS;
}

struct cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, enum cudaChannelFormatKind f) {
    return cudaChannelFormatDesc{x, y, z, w, f};
}

cudaError_t cudaMallocArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, size_t width, size_t height,
                            unsigned int flags) {
    // Depth 0 keeps the array 1D or 2D; height 0 makes it 1D.
    return make_array(array, desc, cudaExtent{width, height, 0}, flags, false);
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, struct cudaExtent extent,
                              unsigned int flags) {
    return make_array(array, desc, extent, flags, true);
}

cudaError_t cudaFreeArray(cudaArray_t array) {
    if (!array) return cudaSuccess;
    std::shared_ptr<cudaArray> doomed;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.arrays.find(array);
    if (it == r.arrays.end()) return fail(cudaErrorInvalidValue);
    // Moved out so that the array's memory is released after the lock, as doomed was declared
    // before it. A copy still running keeps its own reference from find_array.
    doomed = std::move(it->second);
    r.arrays.erase(it);
    return cudaSuccess;
}

cudaError_t cudaArrayGetInfo(struct cudaChannelFormatDesc* desc, struct cudaExtent* extent, unsigned int* flags,
                             cudaArray_t array) {
    auto a = find_array(array);
    if (!a) return fail(cudaErrorInvalidResourceHandle);
    if (desc) *desc = a->desc;
    // This is the extent as requested, so a 1D array reports height 0 although its view uses 1.
    if (extent) *extent = a->extent;
    if (flags) *flags = a->flags;
    return cudaSuccess;
}

cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                     size_t width, size_t height, enum cudaMemcpyKind kind, cudaStream_t stream) {
    auto a = find_array(dst);
    if (!a) return fail(cudaErrorInvalidResourceHandle);
    bool dst_device = true, src_device = false;
    // With cudaMemcpyDefault the array side is looked up as host memory, because array storage is
    // not in the allocation map. That result is ignored; only src_device is used further on.
    if (!resolve_kind(kind, a->view.data, src, dst_device, src_device) || (kind != cudaMemcpyDefault && !dst_device))
        return fail(cudaErrorInvalidMemcpyDirection);
    // The const is dropped only because copy_2d_array serves both directions; with to_array true
    // it just reads from the linear side.
    return copy_2d_array(a, wOffset, hOffset, const_cast<void*>(src), spitch, width, height, src_device, true, stream);
}

cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, enum cudaMemcpyKind kind) {
    return cudaMemcpy2DToArrayAsync(dst, wOffset, hOffset, src, spitch, width, height, kind, nullptr);
}

cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                       size_t width, size_t height, enum cudaMemcpyKind kind, cudaStream_t stream) {
    auto a = find_array(src);
    if (!a) return fail(cudaErrorInvalidResourceHandle);
    bool dst_device = false, src_device = true;
    // Mirror of the check for copies into an array: here the source must be on the device, and
    // dst_device decides whether the linear side is range-checked.
    if (!resolve_kind(kind, dst, a->view.data, dst_device, src_device) || (kind != cudaMemcpyDefault && !src_device))
        return fail(cudaErrorInvalidMemcpyDirection);
    return copy_2d_array(a, wOffset, hOffset, dst, dpitch, width, height, dst_device, false, stream);
}

cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                  size_t width, size_t height, enum cudaMemcpyKind kind) {
    return cudaMemcpy2DFromArrayAsync(dst, dpitch, src, wOffset, hOffset, width, height, kind, nullptr);
}

cudaError_t cudaMemcpy3DAsync(const struct cudaMemcpy3DParms* p, cudaStream_t stream) {
    return copy_3d(p, stream);
}

cudaError_t cudaMemcpy3D(const struct cudaMemcpy3DParms* p) {
    return copy_3d(p, nullptr);
}

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const struct cudaResourceDesc* pResDesc,
                                    const struct cudaTextureDesc* pTexDesc,
                                    const struct cudaResourceViewDesc* pResViewDesc) {
    // Validation runs to the end before a record is created, so a refused call leaves no object
    // behind and does not write the handle.
    if (!pTexObject || !pResDesc || !pTexDesc) return fail(cudaErrorInvalidValue);
    if (pResViewDesc) return fail(cudaErrorNotSupported);
    if (pResDesc->resType != cudaResourceTypeArray) return fail(cudaErrorNotSupported);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    auto a = find_array(pResDesc->res.array.array);
    if (!a) return fail(cudaErrorInvalidResourceHandle);
    for (int axis = 0; axis < 3; ++axis) {
        // Read as integers first; the fields are loaded as enumerations further down only after
        // their values are known to be in range.
        const int mode = stored_value(pTexDesc->addressMode[axis]);
        if (mode < cudaAddressModeWrap || mode > cudaAddressModeBorder) return fail(cudaErrorInvalidValue);
    }
    const int filter_mode = stored_value(pTexDesc->filterMode);
    if (filter_mode != cudaFilterModePoint && filter_mode != cudaFilterModeLinear) return fail(cudaErrorInvalidValue);
    const int read_mode = stored_value(pTexDesc->readMode);
    if (read_mode != cudaReadModeElementType && read_mode != cudaReadModeNormalizedFloat)
        return fail(cudaErrorInvalidValue);
    const ChannelType type = a->view.type;
    const bool float_storage = type == ChannelType::f16 || type == ChannelType::f32;
    const bool wide_integer = type == ChannelType::u32 || type == ChannelType::s32;
    // Float storage turns the normalised mode off, since its values are already floats. An 8-bit
    // unsigned array with this mode is converted and may be filtered; with the element-type mode,
    // linear filtering is refused below.
    const bool normalized_read = pTexDesc->readMode == cudaReadModeNormalizedFloat && !float_storage;
    // As on the hardware: 32-bit integers cannot be read as normalised floats,
    // and only reads that return floats can be filtered.
    if (normalized_read && wide_integer) return fail(cudaErrorInvalidNormSetting);
    if (pTexDesc->filterMode == cudaFilterModeLinear && !float_storage && !normalized_read)
        return fail(cudaErrorInvalidFilterSetting);

    auto rec = std::make_shared<TextureRecord>();
    rec->context = ctx.get();
    // Shares the texels, not the array object, so the texture remains readable after
    // cudaFreeArray. The memory stays charged to the device until the last holder is gone.
    rec->storage = a->storage;
    auto& t = rec->object;
    t.magic = vorlance_standin::detail::texture_magic;
    t.view = a->view;
    for (int axis = 0; axis < 3; ++axis) t.address_mode[axis] = pTexDesc->addressMode[axis];
    t.linear = pTexDesc->filterMode == cudaFilterModeLinear;
    t.normalized_read = normalized_read;
    t.normalized_coords = pTexDesc->normalizedCoords != 0;
    // The border colour is copied as raw bytes, so the descriptor need not outlive this call.
    std::memcpy(t.border, pTexDesc->borderColor, sizeof t.border);
    *pTexObject = add_object(registry().textures, std::move(rec));
    return cudaSuccess;
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject) {
    // Handle 0 is accepted as nothing to destroy; an unknown or already destroyed handle is an
    // error.
    if (texObject == 0) return cudaSuccess;
    return erase_object(registry().textures, texObject) ? cudaSuccess : fail(cudaErrorInvalidValue);
}

cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const struct cudaResourceDesc* pResDesc) {
    if (!pSurfObject || !pResDesc) return fail(cudaErrorInvalidValue);
    if (pResDesc->resType != cudaResourceTypeArray) return fail(cudaErrorInvalidValue);
    std::shared_ptr<CUctx_st> ctx;
    if (CUresult r = runtime_context(ctx)) return fail(to_runtime(r));
    auto a = find_array(pResDesc->res.array.array);
    if (!a) return fail(cudaErrorInvalidResourceHandle);
    // The array must have been created with the load/store flag; it cannot be added later, since
    // the flags are fixed in make_array.
    if (!(a->flags & cudaArraySurfaceLoadStore)) return fail(cudaErrorInvalidValue);
    auto rec = std::make_shared<SurfaceRecord>();
    rec->context = ctx.get();
    // As with textures, the surface shares the storage and keeps it alive on its own.
    rec->storage = a->storage;
    rec->object.magic = vorlance_standin::detail::surface_magic;
    rec->object.view = a->view;
    *pSurfObject = add_object(registry().surfaces, std::move(rec));
    return cudaSuccess;
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject) {
    if (surfObject == 0) return cudaSuccess;
    return erase_object(registry().surfaces, surfObject) ? cudaSuccess : fail(cudaErrorInvalidValue);
}

CUresult cuTexObjectDestroy(CUtexObject texObject) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    // Uses the same map as the runtime call, so a texture made by cudaCreateTextureObject can be
    // destroyed through either API. Handle 0 gets no exception here: it matches no record and
    // returns CUDA_ERROR_INVALID_VALUE.
    return erase_object(registry().textures, texObject) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

CUresult cuSurfObjectDestroy(CUsurfObject surfObject) {
    if (!registry().driver_initialised.load()) return CUDA_ERROR_NOT_INITIALIZED;
    // Same rules as cuTexObjectDestroy, applied to the surface map; a texture handle passed here
    // is not found.
    return erase_object(registry().surfaces, surfObject) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

}  // extern "C"
