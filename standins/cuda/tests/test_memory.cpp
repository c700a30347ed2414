// Device memory with its simulated size, arrays and the copies between host,
// device and arrays, and the checks on texture and surface objects.
#include <cstdint>
#include <numeric>

#include "support.h"

using namespace standin_test;

namespace {

// Since 131 is odd, any 256 consecutive bytes within a block are distinct, and the i >> 8 term
// shifts each following block by one, so data misplaced by a multiple of 256 shows too. With seed
// 1, byte 0 is 7 and byte 256 is 8.
std::vector<unsigned char> pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

}  // namespace

TEST(StandinMemory, AllocationBeyondFreeMemoryFails) {
    // Declared before the context so that it is destroyed after it: the devices are reset only
    // once the context on them is gone.
    NewProcessStateAfterwards restore;
    vorlance_standin::DeviceConfig d;
    d.total_memory = 1 << 20;
    // Reserved memory lowers what is free but not the total: 1024 KiB less 256 KiB leaves 768 KiB.
    d.reserved_memory = 256 << 10;
    vorlance_standin::configure_device(d);
    ScopedContext ctx;
    size_t free = 0, total = 0;
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(std::size_t{1} << 20, total);
    EXPECT_EQ(std::size_t{768} << 10, free);

    void* a = nullptr;
    ASSERT_RT(cudaMalloc(&a, 512 << 10));
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(std::size_t{256} << 10, free);
    void* b = nullptr;
    // After the 512 KiB block exactly 256 KiB are free, so this asks for one byte too many.
    EXPECT_EQ(cudaErrorMemoryAllocation, cudaMalloc(&b, (256 << 10) + 1));
    EXPECT_EQ(cudaErrorMemoryAllocation, cudaGetLastError());
    // Arrays count against the same memory.
    cudaArray_t arr = nullptr;
    const auto desc = cudaCreateChannelDesc<float4>();
    // A float4 texel takes 16 bytes: 128 x 129 texels need 264192 bytes against 262144 free, while
    // 128 x 128 need exactly 262144 and bring the free memory to 0.
    EXPECT_EQ(cudaErrorMemoryAllocation, cudaMallocArray(&arr, &desc, 128, 129, cudaArraySurfaceLoadStore));
    ASSERT_RT(cudaMallocArray(&arr, &desc, 128, 128, cudaArraySurfaceLoadStore));
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(0u, free);
    ASSERT_RT(cudaFreeArray(arr));
    ASSERT_RT(cudaFree(a));
    ASSERT_RT(cudaMemGetInfo(&free, &total));
    EXPECT_EQ(std::size_t{768} << 10, free);
    // The reserved part is not counted as allocated, so this is zero although free memory is still
    // below the total.
    EXPECT_EQ(0u, vorlance_standin::allocated_bytes(0));
}

TEST(StandinMemory, FreeAndAddressRange) {
    ScopedContext ctx;
    void* p = nullptr;
    ASSERT_RT(cudaMalloc(&p, 1000));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 256);
    CUdeviceptr base = 0;
    size_t size = 0;
    const auto dp = reinterpret_cast<CUdeviceptr>(p);
    // Any address inside the block finds it, up to the last byte at offset 999. Offset 1000 is
    // already outside, and the reported size is the 1000 bytes asked for, not a rounded one.
    ASSERT_CU(cuMemGetAddressRange(&base, &size, dp + 999));
    EXPECT_EQ(dp, base);
    EXPECT_EQ(1000u, size);
    EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuMemGetAddressRange(&base, &size, dp + 1000));
    int host = 0;
    EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuMemGetAddressRange(&base, &size, reinterpret_cast<CUdeviceptr>(&host)));
    // Only the start address of a block can be freed, although an inner address is enough for the
    // range query above.
    EXPECT_EQ(cudaErrorInvalidValue, cudaFree(static_cast<char*>(p) + 1));
    ASSERT_RT(cudaFree(p));
    EXPECT_EQ(cudaErrorInvalidValue, cudaFree(p));
    EXPECT_RT(cudaFree(nullptr));
    // Starts out non-null, so the check below proves that a zero-sized allocation succeeds and
    // writes a null pointer.
    void* zero = &host;
    ASSERT_RT(cudaMalloc(&zero, 0));
    EXPECT_EQ(nullptr, zero);
}

TEST(StandinMemory, LinearCopiesStayInsideTheirAllocation) {
    ScopedContext ctx;
    const auto src = pattern(4096, 1);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_RT(cudaMalloc(&a, 4096));
    ASSERT_RT(cudaMalloc(&b, 4096));
    ASSERT_RT(cudaMemcpy(a, src.data(), 4096, cudaMemcpyHostToDevice));
    ASSERT_RT(cudaMemcpy(b, a, 4096, cudaMemcpyDeviceToDevice));
    // Only b is changed. Block a has to keep the source pattern, because the end of the test
    // compares it with src.
    ASSERT_RT(cudaMemset(static_cast<char*>(b) + 100, 0xAB, 10));
    std::vector<unsigned char> back(4096);
    // With cudaMemcpyDefault the direction is worked out from the pointers instead of being stated
    // by the caller.
    ASSERT_RT(cudaMemcpy(back.data(), b, 4096, cudaMemcpyDefault));
    auto expected = src;
    std::fill(expected.begin() + 100, expected.begin() + 110, 0xAB);
    EXPECT_EQ(expected, back);

    // A device side that runs past its allocation, or a host pointer passed as
    // device memory, is refused and nothing is written.
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy(a, src.data(), 4097, cudaMemcpyHostToDevice));
    // The size fits the block but the start does not: offset 1 plus 4096 bytes ends one byte past
    // it. The memset below does the same with 4000 + 97 = 4097.
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy(back.data(), static_cast<char*>(a) + 1, 4096, cudaMemcpyDeviceToHost));
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy(back.data(), src.data(), 16, cudaMemcpyDeviceToHost));
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemset(static_cast<char*>(a) + 4000, 0, 97));
    EXPECT_EQ(cudaErrorInvalidMemcpyDirection, cudaMemcpy(a, b, 16, static_cast<cudaMemcpyKind>(9)));
    // Reading a back in full shows that the refused copy did not write its first 4096 bytes and
    // the refused memset did not clear the tail from offset 4000.
    ASSERT_RT(cudaMemcpy(back.data(), a, 4096, cudaMemcpyDeviceToHost));
    EXPECT_EQ(src, back);
    ASSERT_RT(cudaFree(a));
    ASSERT_RT(cudaFree(b));
}

// Every channel layout the system stores, in 1D, 2D and 3D arrays: an upload
// from host memory and a download give the same bytes, through the 2D copies
// and through 3D copies with pitched pointers on the host and in device memory.
TEST(StandinArrays, RoundTripInEveryChannelFormat) {
    ScopedContext ctx;
    // The element member is the size of a texel in bytes and must agree with the channel bits of
    // desc, since the buffer sizes and pitches below are computed from it.
    struct Format {
        const char* name;
        cudaChannelFormatDesc desc;
        std::size_t element;
    };
    const Format formats[] = {
        {"float4", cudaCreateChannelDesc<float4>(), 16},
        {"half as ushort4", cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindUnsigned), 8},
        {"uchar4", cudaCreateChannelDesc<uchar4>(), 4},
        {"ushort4", cudaCreateChannelDesc<ushort4>(), 8},
        {"uint4", cudaCreateChannelDesc<uint4>(), 16},
        {"float", cudaCreateChannelDesc<float>(), 4},
        {"half4", cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat), 8},
    };
    struct Shape {
        std::size_t w, h, d;
    };
    // A height of 0 makes a 1D array and a depth of 0 a 2D one, so the three shapes cover each
    // dimensionality. The odd widths keep the rows from being powers of two.
    const Shape shapes[] = {{37, 0, 0}, {37, 5, 0}, {7, 5, 3}};
    for (const Format& f : formats) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + "x" +
                         std::to_string(s.d));
            // The array keeps its zero height or depth, but the copies need at least one row and
            // one slice. For 7x5x3 texels of 16 bytes, row is 112 and bytes is 1680; for 37x0x0 of
            // 4 bytes, both are 148.
            const std::size_t rows = std::max<std::size_t>(s.h, 1), slices = std::max<std::size_t>(s.d, 1);
            const std::size_t row = s.w * f.element, bytes = row * rows * slices;
            const auto src = pattern(bytes, static_cast<unsigned>(f.element + s.w));
            cudaArray_t arr = nullptr;
            if (s.d == 0) {
                ASSERT_RT(cudaMallocArray(&arr, &f.desc, s.w, s.h, cudaArraySurfaceLoadStore));
            } else {
                ASSERT_RT(cudaMalloc3DArray(&arr, &f.desc, make_cudaExtent(s.w, s.h, s.d), cudaArraySurfaceLoadStore));
            }
            cudaChannelFormatDesc got{};
            cudaExtent extent{};
            unsigned int flags = 0;
            ASSERT_RT(cudaArrayGetInfo(&got, &extent, &flags, arr));
            EXPECT_EQ(f.desc.x, got.x);
            EXPECT_EQ(f.desc.f, got.f);
            EXPECT_EQ(s.h, extent.height);
            EXPECT_EQ(static_cast<unsigned>(cudaArraySurfaceLoadStore), flags);

            // Upload with a 3D copy from a host pitched pointer, download slice by
            // slice into device memory, then back to the host.
            cudaMemcpy3DParms up{};
            // The last argument is the number of rows per slice: slice z starts at z * pitch *
            // rows, so a wrong value would misplace every slice but the first.
            up.srcPtr = make_cudaPitchedPtr(const_cast<unsigned char*>(src.data()), row, row, rows);
            up.dstArray = arr;
            // With an array taking part, the extent's width counts texels, not bytes, whereas the
            // pitch above and the widths of the 2D copies below are in bytes.
            up.extent = make_cudaExtent(s.w, rows, slices);
            up.kind = cudaMemcpyHostToDevice;
            ASSERT_RT(cudaMemcpy3DAsync(&up, nullptr));
            void* dev = nullptr;
            ASSERT_RT(cudaMalloc(&dev, bytes));
            cudaMemcpy3DParms down{};
            down.srcArray = arr;
            down.dstPtr = make_cudaPitchedPtr(dev, row, row, rows);
            down.extent = up.extent;
            // The array is device memory itself, so copying it to a device pointer is a
            // device-to-device copy.
            down.kind = cudaMemcpyDeviceToDevice;
            ASSERT_RT(cudaMemcpy3D(&down));
            std::vector<unsigned char> back(bytes);
            ASSERT_RT(cudaMemcpy(back.data(), dev, bytes, cudaMemcpyDeviceToHost));
            EXPECT_EQ(src, back);

            // The 2D copies move the first slice.
            const auto second = pattern(row * rows, 99);
            // A different pattern replaces the first slice, so the download below cannot pass on
            // what the 3D upload left there.
            ASSERT_RT(
                cudaMemcpy2DToArrayAsync(arr, 0, 0, second.data(), row, row, rows, cudaMemcpyHostToDevice, nullptr));
            std::vector<unsigned char> slice(row * rows);
            ASSERT_RT(
                cudaMemcpy2DFromArrayAsync(slice.data(), row, arr, 0, 0, row, rows, cudaMemcpyDeviceToHost, nullptr));
            EXPECT_EQ(second, slice);
            if (slices > 1) {
                // Downloads the volume again: the slices after the first must still hold src,
                // which shows that the 2D upload did not reach beyond its own slice.
                ASSERT_RT(cudaMemcpy3D(&down));
                ASSERT_RT(cudaMemcpy(back.data(), dev, bytes, cudaMemcpyDeviceToHost));
                EXPECT_TRUE(std::equal(back.begin() + static_cast<long>(row * rows), back.end(),
                                       src.begin() + static_cast<long>(row * rows)));
            }
            ASSERT_RT(cudaFree(dev));
            ASSERT_RT(cudaFreeArray(arr));
        }
    }
    EXPECT_EQ(0u, vorlance_standin::allocated_bytes(0));
}

TEST(StandinArrays, CopiesWithOffsetsAndPitches) {
    ScopedContext ctx;
    const auto desc = cudaCreateChannelDesc<uchar4>();
    cudaArray_t arr = nullptr;
    ASSERT_RT(cudaMallocArray(&arr, &desc, 8, 4));
    std::vector<unsigned char> zero(8 * 4 * 4, 0);
    // Clears all 4 rows of 32 bytes first, so that a byte written outside the small rectangle
    // below shows up as non-zero.
    ASSERT_RT(cudaMemcpy2DToArray(arr, 0, 0, zero.data(), 32, 32, 4, cudaMemcpyHostToDevice));
    // Two texels wide, two rows, from a source with a 20-byte pitch, at texel (3, 1).
    std::vector<unsigned char> src(40);
    // Counting from 1 gives the values 1 to 40, none of which can be mistaken for the cleared
    // background.
    std::iota(src.begin(), src.end(), 1);
    // The horizontal offset and the width are in bytes, the vertical ones in rows: 12 bytes are 3
    // texels and 8 bytes are 2.
    ASSERT_RT(cudaMemcpy2DToArray(arr, 12, 1, src.data(), 20, 8, 2, cudaMemcpyHostToDevice));
    std::vector<unsigned char> all(8 * 4 * 4);
    ASSERT_RT(cudaMemcpy2DFromArray(all.data(), 32, arr, 0, 0, 32, 4, cudaMemcpyDeviceToHost));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inside = (y == 1 || y == 2) && x >= 12 && x < 20;
            // Undoes the offset and applies the source pitch. Byte (12, 2) is the start of the
            // second copied row, so it must be src[20], which is 21.
            const int expected = inside ? src[static_cast<std::size_t>((y - 1) * 20 + (x - 12))] : 0;
            EXPECT_EQ(expected, all[static_cast<std::size_t>(y * 32 + x)]) << x << "," << y;
        }
    }
    // A 3D copy of a sub-box between two positions of a 3D array and host memory.
    cudaArray_t vol = nullptr;
    ASSERT_RT(cudaMalloc3DArray(&vol, &desc, make_cudaExtent(4, 3, 3)));
    const auto box = pattern(4 * 3 * 3 * 4, 5);
    cudaMemcpy3DParms p{};
    // Rows of 4 texels at 4 bytes give the pitch of 16, and 3 rows make a slice of 48 bytes.
    p.srcPtr = make_cudaPitchedPtr(const_cast<unsigned char*>(box.data()), 16, 4, 3);
    p.dstArray = vol;
    p.extent = make_cudaExtent(4, 3, 3);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_RT(cudaMemcpy3D(&p));
    std::vector<unsigned char> sub(2 * 2 * 2 * 4);
    cudaMemcpy3DParms q{};
    q.srcArray = vol;
    // For an array the position is in texels, so the box starts 4 bytes into row 1 of slice 1.
    q.srcPos = make_cudaPos(1, 1, 1);
    q.dstPtr = make_cudaPitchedPtr(sub.data(), 8, 2, 2);
    q.extent = make_cudaExtent(2, 2, 2);
    q.kind = cudaMemcpyDeviceToHost;
    ASSERT_RT(cudaMemcpy3D(&q));
    // Each source row is 16 bytes and each slice has 3 rows, so the first byte of the box is at (1
    // * 3 + 1) * 16 + 4 = 68. The destination is packed, with 8 bytes a row and 2 rows a slice.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int b = 0; b < 8; ++b)
                EXPECT_EQ(box[static_cast<std::size_t>(((z + 1) * 3 + (y + 1)) * 16 + 4 + b)],
                          sub[static_cast<std::size_t>((z * 2 + y) * 8 + b)]);
    ASSERT_RT(cudaFreeArray(vol));
    ASSERT_RT(cudaFreeArray(arr));
}

TEST(StandinArrays, RefusedArraysAndCopies) {
    NewProcessStateAfterwards restore;
    vorlance_standin::DeviceConfig d;
    // Low limits let the table below exceed each by a single texel: 65 against 64, 33 against 32
    // and 9 against 8.
    d.max_texture_1d = 64;
    d.max_texture_2d = {64, 32};
    d.max_texture_3d = {16, 16, 8};
    vorlance_standin::configure_device(d);
    ScopedContext ctx;
    const auto f4 = cudaCreateChannelDesc<float4>();
    cudaArray_t arr = nullptr;
    struct Bad {
        const char* what;
        cudaChannelFormatDesc desc;
        cudaExtent extent;
        unsigned int flags;
        cudaError_t expected;
    };
    const Bad bad[] = {
        {"no width", f4, {0, 4, 0}, 0, cudaErrorInvalidValue},
        {"depth without height", f4, {4, 0, 4}, 0, cudaErrorInvalidValue},
        {"1D beyond the limit", f4, {65, 0, 0}, 0, cudaErrorInvalidValue},
        {"2D beyond the limit", f4, {64, 33, 0}, 0, cudaErrorInvalidValue},
        {"3D beyond the limit", f4, {16, 16, 9}, 0, cudaErrorInvalidValue},
        {"layered", f4, {4, 4, 0}, cudaArrayLayered, cudaErrorInvalidValue},
        {"three channels",
         cudaCreateChannelDesc(32, 32, 32, 0, cudaChannelFormatKindFloat),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"mixed sizes",
         cudaCreateChannelDesc(8, 16, 0, 0, cudaChannelFormatKindUnsigned),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"8-bit float",
         cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindFloat),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
        {"no kind",
         cudaCreateChannelDesc(8, 0, 0, 0, cudaChannelFormatKindNone),
         {4, 4, 0},
         0,
         cudaErrorInvalidChannelDescriptor},
    };
    // One entry point serves the whole table, because cudaMalloc3DArray also makes 1D and 2D
    // arrays when the depth, or both height and depth, are 0.
    for (const Bad& b : bad) {
        EXPECT_EQ(b.expected, cudaMalloc3DArray(&arr, &b.desc, b.extent, b.flags)) << b.what;
    }
    // One bit that is not accepted refuses the call, even next to a valid flag.
    EXPECT_EQ(cudaErrorInvalidValue, cudaMallocArray(&arr, &f4, 4, 4, cudaArraySurfaceLoadStore | 0x100));
    ASSERT_RT(cudaMallocArray(&arr, &f4, 64, 32));  // exactly at the limits
    ASSERT_RT(cudaFreeArray(arr));
    // A row of this array is 8 * 16 = 128 bytes, the figure behind the copies below.
    ASSERT_RT(cudaMallocArray(&arr, &f4, 8, 4));
    std::vector<unsigned char> host(8 * 16 * 4);
    // Each copy is valid but for one thing. Here 16 + 128 = 144 bytes overrun the row, and in the
    // next one rows 1 to 4 overrun the height of 4.
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy2DToArray(arr, 16, 0, host.data(), 128, 128, 1, cudaMemcpyHostToDevice));
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy2DToArray(arr, 0, 1, host.data(), 128, 128, 4, cudaMemcpyHostToDevice));
    // A pitch of 64 is smaller than the 128-byte width, so the rows would overlap. This has an
    // error code of its own.
    EXPECT_EQ(cudaErrorInvalidPitchValue,
              cudaMemcpy2DToArray(arr, 0, 0, host.data(), 64, 128, 2, cudaMemcpyHostToDevice));
    // A copy into an array cannot end on the host, so the kind itself is wrong. Device to device
    // is a possible direction, and the call after this one fails because its source pointer is not
    // device memory.
    EXPECT_EQ(cudaErrorInvalidMemcpyDirection,
              cudaMemcpy2DToArray(arr, 0, 0, host.data(), 128, 128, 4, cudaMemcpyDeviceToHost));
    EXPECT_EQ(cudaErrorInvalidValue,
              cudaMemcpy2DToArray(arr, 0, 0, host.data(), 128, 128, 4, cudaMemcpyDeviceToDevice));
    cudaMemcpy3DParms both{};
    // The source must be either an array or a pointer. Extent, pitch and kind would fit the array
    // alone, so naming both is what gets this copy refused.
    both.srcArray = arr;
    both.srcPtr = make_cudaPitchedPtr(host.data(), 128, 8, 4);
    both.dstPtr = make_cudaPitchedPtr(host.data(), 128, 8, 4);
    both.extent = make_cudaExtent(8, 4, 1);
    both.kind = cudaMemcpyDeviceToHost;
    EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpy3D(&both));
    ASSERT_RT(cudaFreeArray(arr));
    // The stale handle gives different codes by call: an invalid resource handle when copying, an
    // invalid value when freeing.
    EXPECT_EQ(cudaErrorInvalidResourceHandle,
              cudaMemcpy2DToArray(arr, 0, 0, host.data(), 128, 128, 4, cudaMemcpyHostToDevice));
    EXPECT_EQ(cudaErrorInvalidValue, cudaFreeArray(arr));
}

TEST(StandinObjects, TextureAndSurfaceObjectChecks) {
    ScopedContext ctx;
    auto make = [](cudaChannelFormatDesc desc, unsigned int flags) {
        cudaArray_t a = nullptr;
        EXPECT_RT(cudaMallocArray(&a, &desc, 4, 4, flags));
        return a;
    };
    cudaArray_t f4 = make(cudaCreateChannelDesc<float4>(), cudaArraySurfaceLoadStore);
    cudaArray_t u8 = make(cudaCreateChannelDesc<uchar4>(), cudaArraySurfaceLoadStore);
    // Made without the surface flag on purpose, for the refused surface object further down.
    cudaArray_t u32 = make(cudaCreateChannelDesc<uint4>(), 0);
    auto res = [](cudaArray_t a) {
        cudaResourceDesc r{};
        r.resType = cudaResourceTypeArray;
        r.res.array.array = a;
        return r;
    };
    auto tex = [](cudaTextureFilterMode filter, cudaTextureReadMode read) {
        cudaTextureDesc t{};
        // Mirrored addressing works only with normalised coordinates, so the two settings belong
        // together here.
        t.addressMode[0] = t.addressMode[1] = t.addressMode[2] = cudaAddressModeMirror;
        t.filterMode = filter;
        t.readMode = read;
        t.normalizedCoords = 1;
        return t;
    };
    struct Case {
        const char* what;
        cudaArray_t array;
        cudaTextureDesc desc;
        cudaError_t expected;
    };
    // Linear filtering needs a floating-point result: float texels qualify as they are, integer
    // ones only when read as normalised floats. That reading exists for 8-bit and 16-bit channels,
    // so uint4 is refused even with point filtering.
    const Case cases[] = {
        {"float linear", f4, tex(cudaFilterModeLinear, cudaReadModeElementType), cudaSuccess},
        {"uchar4 point", u8, tex(cudaFilterModePoint, cudaReadModeElementType), cudaSuccess},
        {"uchar4 normalised linear", u8, tex(cudaFilterModeLinear, cudaReadModeNormalizedFloat), cudaSuccess},
        {"uchar4 element-type linear", u8, tex(cudaFilterModeLinear, cudaReadModeElementType),
         cudaErrorInvalidFilterSetting},
        {"uint4 element-type linear", u32, tex(cudaFilterModeLinear, cudaReadModeElementType),
         cudaErrorInvalidFilterSetting},
        {"uint4 normalised", u32, tex(cudaFilterModePoint, cudaReadModeNormalizedFloat), cudaErrorInvalidNormSetting},
    };
    for (const Case& c : cases) {
        const cudaResourceDesc r = res(c.array);
        cudaTextureObject_t t = 0;
        EXPECT_EQ(c.expected, cudaCreateTextureObject(&t, &r, &c.desc, nullptr)) << c.what;
        if (c.expected == cudaSuccess) {
            EXPECT_NE(0u, t);
            EXPECT_RT(cudaDestroyTextureObject(t));
            // Destroying through the driver call what the runtime call has already destroyed shows
            // that both use the same handles.
            EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuTexObjectDestroy(t)) << "destroyed twice";
        }
    }
    cudaTextureDesc bad_mode = tex(cudaFilterModePoint, cudaReadModeElementType);
    // One bad axis is enough. The array is 2D, so axis 1 is in use.
    bad_mode.addressMode[1] = static_cast<cudaTextureAddressMode>(7);
    const cudaResourceDesc r4 = res(f4);
    cudaTextureObject_t t = 0;
    EXPECT_EQ(cudaErrorInvalidValue, cudaCreateTextureObject(&t, &r4, &bad_mode, nullptr));
    cudaResourceDesc linear{};
    linear.resType = cudaResourceTypeLinear;
    const cudaTextureDesc ok = tex(cudaFilterModePoint, cudaReadModeElementType);
    EXPECT_EQ(cudaErrorNotSupported, cudaCreateTextureObject(&t, &linear, &ok, nullptr));

    cudaSurfaceObject_t s = 0;
    ASSERT_RT(cudaCreateSurfaceObject(&s, &r4));
    // Made by the runtime and destroyed by the driver. The runtime must then see the handle as
    // gone.
    ASSERT_CU(cuSurfObjectDestroy(s));
    EXPECT_EQ(cudaErrorInvalidValue, cudaDestroySurfaceObject(s));
    const cudaResourceDesc r32 = res(u32);
    EXPECT_EQ(cudaErrorInvalidValue, cudaCreateSurfaceObject(&s, &r32)) << "array without surface load/store";

    // An object keeps its texels alive when its array is freed first.
    ASSERT_RT(cudaCreateTextureObject(&t, &r4, &ok, nullptr));
    ASSERT_RT(cudaFreeArray(f4));
    EXPECT_LT(0u, vorlance_standin::allocated_bytes(0));
    ASSERT_RT(cudaDestroyTextureObject(t));
    ASSERT_RT(cudaFreeArray(u8));
    ASSERT_RT(cudaFreeArray(u32));
    // The texels of f4 may outlive cudaFreeArray only as long as the texture does, so with the
    // texture and the other two arrays gone nothing may remain allocated.
    EXPECT_EQ(0u, vorlance_standin::allocated_bytes(0));
}
