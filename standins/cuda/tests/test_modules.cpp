// Module files, kernel lookup and launches: parameters copied by their
// declared sizes, every thread of the grid run once with its own indices,
// surface writes and reads, and launches from several host threads at once.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "kernels/probe_records.h"
#include "support.h"

using namespace standin_test;

namespace {

// Writes content to a file called name and returns its path. The folder is VORLANCE_TEST_TMP if
// that is set, otherwise /tmp, and it is created when needed. If mkdir fails the result is an
// empty string.
std::string temp_file(const std::string& name, const std::string& content) {
    const char* dir = std::getenv("VORLANCE_TEST_TMP");
    std::string folder = dir ? dir : "/tmp";
    std::string cmd = "mkdir -p '" + folder + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    const std::string path = folder + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller gets the path. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace

// Each kind of bad input has its own error code: a path that cannot be opened as a file, bytes
// that are not a module, and a null argument.
TEST(StandinModules, LoadRefusesWhatIsNotAStandinModule) {
    ScopedContext ctx;
    CUmodule m = nullptr;
    EXPECT_EQ(CUDA_ERROR_FILE_NOT_FOUND, cuModuleLoad(&m, "/nonexistent/VorlanceKernel_v7.fatbin"));
    // A file that starts like a real fatbin (its magic number) and plain garbage.
    const std::string fatbin =
        temp_file("fake.fatbin", std::string("\x50\xed\x55\xba\x01\x00\x10\x00", 8) + std::string(200, '\0'));
    // The header literal is built with an explicit length of 8 because it contains zero bytes; as
    // a plain C string it would end after the first five.
    EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, fatbin.c_str()));
    const std::string garbage = temp_file("garbage.bin", "this is not a module");
    EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, garbage.c_str()));
    // An ELF header with nothing behind it.
    const std::string truncated = temp_file("truncated.so", std::string("\x7f"
                                                                        "ELF\x02\x01\x01",
                                                                        7) +
                                                                std::string(9, '\0'));
    // The 7 header bytes and 9 zeros make 16, the length of the ELF identification block. The
    // literal is split after \x7f because the E of ELF is a hex digit and would otherwise become
    // part of the escape.
    EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, truncated.c_str()));
    // A real shared library that is not a stand-in module is not opened at all.
    EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, "/lib/x86_64-linux-gnu/libm.so.6"));
    // A directory exists but is not a loadable file, and it is reported like a missing path rather
    // than as a bad image.
    EXPECT_EQ(CUDA_ERROR_FILE_NOT_FOUND, cuModuleLoad(&m, "/tmp"));
    // This entry point gets a bare pointer without a length, so the image has to be rejected from
    // its leading bytes.
    EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoadData(&m, fatbin.data()));
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuModuleLoad(&m, nullptr));
}

// Loads the probe module twice and checks that function lookup, launch and unload each notice when
// the module behind a handle is gone.
TEST(StandinModules, LookupByEntryName) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    ASSERT_NE(nullptr, m);
    CUfunction f = nullptr;
    EXPECT_CU(cuModuleGetFunction(&f, m, "kernel_echo"));
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuModuleGetFunction(&f, m, "kernel_vorlance_pass"));
    // A prefix of an existing name must not match, so the lookup has to compare whole names.
    EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuModuleGetFunction(&f, m, "kernel_ech"));
    // The same file loaded twice gives two modules; unloading one keeps the other.
    CUmodule again = load_probe();
    CUfunction g = nullptr;
    ASSERT_CU(cuModuleGetFunction(&g, again, "kernel_empty"));
    ASSERT_CU(cuModuleUnload(m));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuModuleGetFunction(&f, m, "kernel_echo"));
    // With a live module, kernel_echo without parameters gives CUDA_ERROR_INVALID_VALUE, as
    // ParametersAreCopiedByDeclaredSize shows. Getting the handle error here means the handle is
    // checked before the parameters.
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
    // g comes from the second load and must survive the unload of the first. kernel_empty takes no
    // parameters, so a null parameter array is accepted.
    EXPECT_CU(cuLaunchKernel(g, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
    ASSERT_CU(cuModuleUnload(again));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuModuleUnload(again));
}

// Walks the context stack to show that a function launches only while the context that loaded it
// is current, and that its handles die with that context.
TEST(StandinModules, ModulesBelongToTheirContext) {
    ASSERT_CU(cuInit(0));
    CUcontext a = nullptr, b = nullptr;
    ASSERT_CU(cuCtxCreate(&a, nullptr, 0, 0));
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_empty");
    // Creating b also makes it current, so the launch below runs under the wrong context for f.
    ASSERT_CU(cuCtxCreate(&b, nullptr, 0, 0));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
    // Pushing a on top of b makes f usable again. The pop afterwards brings b back to the top, and
    // destroying b then leaves a current.
    ASSERT_CU(cuCtxPushCurrent(a));
    EXPECT_CU(cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
    ASSERT_CU(cuCtxPopCurrent(nullptr));
    ASSERT_CU(cuCtxDestroy(b));
    // Destroying the context unloads its modules.
    ASSERT_CU(cuCtxDestroy(a));
    // A fresh context is made current so that the two failures below come from the stale handles
    // and not from having no context at all.
    ASSERT_CU(cuCtxCreate(&a, nullptr, 0, 0));
    CUfunction dead = nullptr;
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuModuleGetFunction(&dead, m, "kernel_empty"));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
    ASSERT_CU(cuCtxDestroy(a));
}

// The driver copies each parameter by the kernel's declared size from the
// argument pointers, whatever their alignment in the packed parameter buffer;
// the bytes behind each value (0xEE here) are never read.
TEST(StandinLaunch, ParametersAreCopiedByDeclaredSize) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_echo");
    // The echoed values are expected back to back without padding, 375 bytes in all. The wrapper
    // therefore starts at 271 in this buffer, although it sits at 288 in the parameter layout.
    constexpr std::size_t total = 1 + 4 + 12 + 236 + 2 + 16 + 96 + 8;
    void* out = nullptr;
    ASSERT_RT(cudaMalloc(&out, total));

    char c = 'q';
    int i = -123456;
    float3 v3 = make_float3(1.5f, -2.5f, 3.25f);
    ProbeBlob blob;
    // Multiplying by 3 gives a different byte at each of the 236 positions even after wrapping at
    // 256 (k = 85 gives 0), so a shifted or cut copy cannot match.
    for (int k = 0; k < 236; ++k) blob.bytes[k] = static_cast<unsigned char>(k * 3 + 1);
    unsigned short s = 0xBEEF;
    float4 v4 = make_float4(9, 8, 7, 6);
    ProbeWrapper wrapper{};
    wrapper.table = 0x1122334455667788ull;
    wrapper.texture = 42;
    wrapper.surface = 43;
    wrapper.width = 1920;
    wrapper.height = 1080;
    wrapper.normalized = true;
    wrapper.half = true;
    wrapper.element_size = 16;
    std::memset(wrapper.label, 'L', sizeof wrapper.label);
    double d = 3.14159265358979;
    // Each value sits in a larger buffer whose tail must not matter.
    struct alignas(16) Padded {
        unsigned char bytes[256];
    };
    // 256 bytes are enough for the largest value, the 236-byte blob, and still leave 20 filler
    // bytes behind it.
    std::array<Padded, 8> boxes{};
    for (auto& b : boxes) std::memset(b.bytes, 0xEE, sizeof b.bytes);
    void* values[] = {&c, &i, &v3, &blob, &s, &v4, &wrapper, &d};
    const std::size_t sizes[] = {1, 4, 12, 236, 2, 16, 96, 8};
    // An entry is the address of a value, also for a pointer parameter: the first one is &out, not
    // out. The eight values follow at indices 1 to 8.
    void* ordered[9] = {&out};
    for (int k = 0; k < 8; ++k) {
        std::memcpy(boxes[static_cast<std::size_t>(k)].bytes, values[k], sizes[k]);
        ordered[k + 1] = boxes[static_cast<std::size_t>(k)].bytes;
    }
    ASSERT_CU(cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, ordered, nullptr));

    std::vector<unsigned char> echoed(total);
    ASSERT_RT(cudaMemcpy(echoed.data(), out, total, cudaMemcpyDeviceToHost));
    std::size_t at = 0;
    for (int k = 0; k < 8; ++k) {
        // k + 1 is the index in the kernel's parameter list, where 0 is the output pointer. The
        // comparison is by raw bytes, so any padding inside the wrapper must be copied too.
        EXPECT_EQ(0, std::memcmp(echoed.data() + at, values[k], sizes[k])) << "parameter " << k + 1;
        at += sizes[k];
    }
    // A missing parameter pointer is refused before anything runs.
    ordered[4] = nullptr;
    // Index 4 is the blob. One null entry is enough to refuse the launch, just as a null array is
    // for a kernel that has parameters.
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, ordered, nullptr));
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
    ASSERT_RT(cudaFree(out));
}

// The layout the driver reports is the one a launch copies into: every
// parameter at the next multiple of its alignment (the float4 moves from 266 to
// 272, the wrapper of 8-byte fields to 288). Counting up to the first refused
// index gives the number of parameters, which is how a caller learns how many
// pointers a launch must hand over.
TEST(StandinLaunch, ParameterInfoGivesTheLayoutAndTheCount) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction echo = probe_function(m, "kernel_echo");
    struct Param {
        std::size_t offset, size;
    };
    // The first entry is the output pointer. The char ends at 9, so the int moves up to 12; the
    // float3, the blob and the unsigned short then follow without gaps (28 + 236 = 264).
    const Param expected[] = {{0, 8}, {8, 1}, {12, 4}, {16, 12}, {28, 236}, {264, 2}, {272, 16}, {288, 96}, {384, 8}};
    std::size_t count = 0;
    for (;; ++count) {
        std::size_t offset = 0, size = 0;
        const CUresult r = cuFuncGetParamInfo(echo, count, &offset, &size);
        if (r == CUDA_ERROR_INVALID_VALUE) break;
        ASSERT_CU(r);
        // Guards the table lookups below and also ends the loop, which has no bound of its own, if
        // the index after the last parameter is not refused.
        ASSERT_LT(count, std::size(expected));
        EXPECT_EQ(expected[count].offset, offset) << "parameter " << count;
        EXPECT_EQ(expected[count].size, size) << "parameter " << count;
    }
    EXPECT_EQ(std::size(expected), count);

    // 7 is a marker: the refused call below must leave the output untouched. Index 0 is already
    // past the end for a kernel without parameters.
    std::size_t offset = 7;
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(probe_function(m, "kernel_empty"), 0, &offset, nullptr));
    EXPECT_EQ(7u, offset);
    EXPECT_CU(cuFuncGetParamInfo(echo, 8, &offset, nullptr));  // the size is optional
    EXPECT_EQ(384u, offset);
    // The size may be null, as the call above shows, so it is the null offset that is refused
    // here.
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(echo, 0, nullptr, nullptr));
    // Cut down to 32 bits this index would be 0, which is valid, so the range check has to use the
    // full width.
    EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(echo, std::size_t{1} << 40, &offset, nullptr));
    ASSERT_CU(cuModuleUnload(m));
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuFuncGetParamInfo(echo, 0, &offset, nullptr));
}

// Launches a grid that covers a w x h x d box and reads back one record per cell. A cell passes if
// it was visited exactly once and holds the block, thread, block size and grid size worked out
// here from its coordinates.
TEST(StandinLaunch, EveryThreadOfTheGridRunsOnceWithItsIndices) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_coverage");
    struct Shape {
        int w, h, d;
        unsigned bx, by, bz;
    };
    // 2D frames with the backend's square blocks (E = 16), a 3D lattice with
    // flat blocks, odd sizes and a single thread.
    const Shape shapes[] = {{100, 37, 1, 16, 16, 1},
                            {33, 33, 33, 16, 16, 1},
                            {7, 5, 3, 2, 2, 2},
                            {1, 1, 1, 16, 16, 1},
                            {1000, 1, 1, 256, 1, 1}};
    // The outcome must not depend on how the work is split, so the same shapes run under each
    // worker setting.
    for (unsigned workers : {1u, 3u, 0u}) {
        vorlance_standin::set_worker_count(workers);
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.d) + " workers " +
                         std::to_string(workers));
            const std::size_t cells = static_cast<std::size_t>(s.w) * s.h * s.d;
            void* buffer = nullptr;
            ASSERT_RT(cudaMalloc(&buffer, cells * sizeof(ProbeThread)));
            // The visit count is compared with exactly 1, so the records have to start from zero.
            ASSERT_RT(cudaMemset(buffer, 0, cells * sizeof(ProbeThread)));
            // Rounded up so that partial blocks at the edges are launched: 100 x 37 in blocks of
            // 16 x 16 gives 7 x 3 blocks, or 112 x 48 threads. Threads outside the box have no
            // cell in the buffer, which is why the kernel is given w, h and d.
            const unsigned gx = (s.w + s.bx - 1) / s.bx, gy = (s.h + s.by - 1) / s.by, gz = (s.d + s.bz - 1) / s.bz;
            // Copies are needed because s is const and the parameter array holds plain void
            // pointers.
            int w = s.w, h = s.h, d = s.d;
            void* params[] = {&buffer, &w, &h, &d};
            ASSERT_CU(cuLaunchKernel(f, gx, gy, gz, s.bx, s.by, s.bz, 0, nullptr, params, nullptr));
            std::vector<ProbeThread> seen(cells);
            ASSERT_RT(cudaMemcpy(seen.data(), buffer, cells * sizeof(ProbeThread), cudaMemcpyDeviceToHost));
            int wrong = 0;
            for (int z = 0; z < s.d; ++z) {
                for (int y = 0; y < s.h; ++y) {
                    for (int x = 0; x < s.w; ++x) {
                        // Cells are stored with x running fastest, then y, then z: in the 7 x 5 x
                        // 3 box, cell (1, 2, 1) is at (1 * 5 + 2) * 7 + 1 = 50.
                        const ProbeThread& t = seen[(static_cast<std::size_t>(z) * s.h + y) * s.w + x];
                        // For example, with 16 x 16 blocks cell (37, 20) belongs to block (2, 1)
                        // and thread (5, 4) within it.
                        const bool ok = t.visits == 1 && t.block[0] == x / s.bx && t.block[1] == y / s.by &&
                                        t.block[2] == z / s.bz && t.thread[0] == x % s.bx && t.thread[1] == y % s.by &&
                                        t.thread[2] == z % s.bz && t.block_dim[0] == s.bx && t.block_dim[1] == s.by &&
                                        t.block_dim[2] == s.bz && t.grid_dim[0] == gx && t.grid_dim[1] == gy &&
                                        t.grid_dim[2] == gz;
                        // Failing cells are all counted, but only the first three are printed,
                        // which keeps a broken launch from flooding the log.
                        if (!ok && wrong++ < 3)
                            ADD_FAILURE() << "cell " << x << "," << y << "," << z << " visits " << t.visits;
                    }
                }
            }
            EXPECT_EQ(0, wrong);
            ASSERT_RT(cudaFree(buffer));
        }
    }
    // The worker count is not tied to ctx and would stay in force after this test, so it is set
    // back to 0.
    vorlance_standin::set_worker_count(0);
}

// Configures a device with small limits and tries shapes exactly at and just beyond them.
TEST(StandinLaunch, RefusedLaunchShapes) {
    // Declared before ctx and therefore destroyed after it.
    NewProcessStateAfterwards restore;
    vorlance_standin::DeviceConfig d;
    d.max_threads_per_block = 256;
    d.max_threads_dim = {256, 256, 4};
    d.max_grid_size = {1000, 100, 10};
    vorlance_standin::configure_device(d);
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_empty");
    struct Shape {
        unsigned g[3], b[3];
        CUresult expected;
    };
    // 16 x 16 is exactly the 256 threads allowed per block. 16 x 17 = 272 breaks that total
    // although both sides are within their own limits, while 1 x 1 x 5 breaks only the z limit of
    // 4. The full 1000 x 100 x 10 grid passes; one block more in x or y does not.
    const Shape shapes[] = {
        {{1, 1, 1}, {16, 16, 1}, CUDA_SUCCESS},
        {{1000, 100, 10}, {1, 1, 1}, CUDA_SUCCESS},
        {{0, 1, 1}, {1, 1, 1}, CUDA_ERROR_INVALID_VALUE},
        {{1, 1, 1}, {0, 1, 1}, CUDA_ERROR_INVALID_VALUE},
        {{1, 1, 1}, {16, 17, 1}, CUDA_ERROR_INVALID_VALUE},
        {{1, 1, 1}, {1, 1, 5}, CUDA_ERROR_INVALID_VALUE},
        {{1001, 1, 1}, {1, 1, 1}, CUDA_ERROR_INVALID_VALUE},
        {{1, 101, 1}, {1, 1, 1}, CUDA_ERROR_INVALID_VALUE},
    };
    for (const Shape& s : shapes) {
        EXPECT_EQ(s.expected,
                  cuLaunchKernel(f, s.g[0], s.g[1], s.g[2], s.b[0], s.b[1], s.b[2], 0, nullptr, nullptr, nullptr))
            << s.g[0] << "x" << s.g[1] << "x" << s.g[2] << " blocks of " << s.b[0] << "x" << s.b[1] << "x" << s.b[2];
    }
    // The shape is valid, so the refusal comes from the flags argument, which has its own error
    // code.
    EXPECT_EQ(CUDA_ERROR_NOT_SUPPORTED, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 1024, nullptr, nullptr, nullptr));
    // This value was never returned by a stream creation call. The launch must recognise that and
    // report it rather than use it as a stream.
    CUstream foreign = reinterpret_cast<CUstream>(0x1234);
    EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, foreign, nullptr, nullptr));
}

namespace {

struct SurfaceCase {
    const char* name;
    cudaChannelFormatDesc desc;
    // Bytes per texel. It must agree with desc, because it sets the row size and decides how the
    // check decodes the four channels: 16 for float, 8 for unsigned short, 4 for unsigned char.
    int element;
    int dims;
    // Unused dimensions are 1, not 0, so that the grid, the buffer size and the check loops still
    // cover the single row or slice.
    int w, h, d;
};

}  // namespace

// A kernel writes every texel through a surface object (x in bytes) in 1D, 2D
// and 3D arrays of each element size; the host reads the pattern back.
TEST(StandinSurfaces, WritesReachEveryTexel) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_surface_fill");
    const SurfaceCase cases[] = {
        {"float4 2D", cudaCreateChannelDesc<float4>(), 16, 2, 19, 7, 1},
        {"float4 3D", cudaCreateChannelDesc<float4>(), 16, 3, 5, 4, 3},
        {"float4 1D", cudaCreateChannelDesc<float4>(), 16, 1, 33, 1, 1},
        {"ushort4 2D (half storage)", cudaCreateChannelDesc<ushort4>(), 8, 2, 19, 7, 1},
        {"ushort4 3D", cudaCreateChannelDesc<ushort4>(), 8, 3, 5, 4, 3},
        {"uchar4 2D", cudaCreateChannelDesc<uchar4>(), 4, 2, 19, 7, 1},
        {"uchar4 1D", cudaCreateChannelDesc<uchar4>(), 4, 1, 33, 1, 1},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        cudaArray_t arr = nullptr;
        if (c.dims == 3) {
            ASSERT_RT(cudaMalloc3DArray(&arr, &c.desc, make_cudaExtent(c.w, c.h, c.d), cudaArraySurfaceLoadStore));
        } else {
            // A height of 0 is how CUDA is asked for a 1D array; passing the 1 from the table
            // would create a 2D array with one row.
            ASSERT_RT(cudaMallocArray(&arr, &c.desc, c.w, c.dims == 2 ? c.h : 0, cudaArraySurfaceLoadStore));
        }
        cudaResourceDesc r{};
        r.resType = cudaResourceTypeArray;
        r.res.array.array = arr;
        cudaSurfaceObject_t surf = 0;
        ASSERT_RT(cudaCreateSurfaceObject(&surf, &r));
        int w = c.w, h = c.h, d = c.d, dims = c.dims, element = c.element;
        void* params[] = {&surf, &w, &h, &d, &dims, &element};
        // Blocks are 8 x 8 and rounded up, with one layer of blocks per slice: 19 x 7 texels take
        // 3 x 1 blocks, so some threads fall outside the array.
        ASSERT_CU(cuLaunchKernel(f, (c.w + 7) / 8, (c.h + 7) / 8, c.d, 8, 8, 1, 0, nullptr, params, nullptr));
        const std::size_t row = static_cast<std::size_t>(c.w) * c.element;
        std::vector<unsigned char> back(row * c.h * c.d);
        cudaMemcpy3DParms p{};
        p.srcArray = arr;
        // The pitch equals the row size, so rows lie back to back and the index arithmetic in the
        // check needs no padding.
        p.dstPtr = make_cudaPitchedPtr(back.data(), row, c.w, c.h);
        // Because an array takes part in the copy, the extent width counts texels and not bytes.
        p.extent = make_cudaExtent(c.w, c.h, c.d);
        p.kind = cudaMemcpyDeviceToHost;
        ASSERT_RT(cudaMemcpy3D(&p));
        int wrong = 0;
        for (int z = 0; z < c.d; ++z)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        // The expected value depends on position and channel, and is narrowed to
                        // the channel type before comparing. Texel (5, 2, 0) in channel 1 gives 5
                        // + 20 + 1000 = 1025, which is stored as 1 in an unsigned char but
                        // unchanged in the wider types.
                        const unsigned v = x + 10 * y + 100 * z + 1000 * ch;
                        const unsigned char* texel =
                            back.data() + (static_cast<std::size_t>(z) * c.h + y) * row + x * c.element;
                        bool ok = false;
                        if (c.element == 16) {
                            float got;
                            std::memcpy(&got, texel + 4 * ch, 4);
                            ok = got == static_cast<float>(v);
                        } else if (c.element == 8) {
                            unsigned short got;
                            std::memcpy(&got, texel + 2 * ch, 2);
                            ok = got == static_cast<unsigned short>(v);
                        } else {
                            ok = texel[ch] == static_cast<unsigned char>(v);
                        }
                        if (!ok && wrong++ < 3)
                            ADD_FAILURE() << "texel " << x << "," << y << "," << z << " channel " << ch;
                    }
        EXPECT_EQ(0, wrong);
        // The surface object refers to the array, so it is destroyed first.
        ASSERT_RT(cudaDestroySurfaceObject(surf));
        ASSERT_RT(cudaFreeArray(arr));
    }
}

// Accesses at and beyond the edge of a 4 x 2 float4 surface with each boundary
// mode: trap refuses the access and fails the launch, zero drops the write and
// reads zero, clamp moves the access onto the edge texel.
TEST(StandinSurfaces, BoundaryModes) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_surface_edge");
    const auto desc = cudaCreateChannelDesc<float4>();
    struct Case {
        // x is a byte offset with 16 bytes per texel, and y is a row number: x 48, y 1 is texel 3
        // of row 1, index 3 + 4 = 7.
        int x, y, mode;
        CUresult launch;
        float read;      // x component read back
        int written_at;  // texel index that holds the write, -1 for none
    };
    // A row is 64 bytes, so the last full texel starts at 48; an access at 56 would end at 72.
    // Clamping takes (64, 5) to texel 3 of row 1, index 7, and (-100, -1) to index 0.
    const Case cases[] = {
        {48, 1, cudaBoundaryModeTrap, CUDA_SUCCESS, 7.0f, 7},
        {64, 0, cudaBoundaryModeTrap, CUDA_ERROR_ILLEGAL_ADDRESS, 0.0f, -1},
        {56, 0, cudaBoundaryModeTrap, CUDA_ERROR_ILLEGAL_ADDRESS, 0.0f, -1},  // straddles the row end
        {-16, 0, cudaBoundaryModeTrap, CUDA_ERROR_ILLEGAL_ADDRESS, 0.0f, -1},
        {0, 2, cudaBoundaryModeTrap, CUDA_ERROR_ILLEGAL_ADDRESS, 0.0f, -1},
        {64, 0, cudaBoundaryModeZero, CUDA_SUCCESS, 0.0f, -1},
        {64, 5, cudaBoundaryModeClamp, CUDA_SUCCESS, 7.0f, 7},
        {-100, -1, cudaBoundaryModeClamp, CUDA_SUCCESS, 7.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " y " + std::to_string(c.y) + " mode " + std::to_string(c.mode));
        cudaArray_t arr = nullptr;
        ASSERT_RT(cudaMallocArray(&arr, &desc, 4, 2, cudaArraySurfaceLoadStore));
        std::vector<float> zero(32, 0.0f);
        // A fresh array is cleared for each case, so that any 7 found later was written by this
        // launch. 64 bytes wide and 2 rows high covers the 32 floats.
        ASSERT_RT(cudaMemcpy2DToArray(arr, 0, 0, zero.data(), 64, 64, 2, cudaMemcpyHostToDevice));
        cudaResourceDesc r{};
        r.resType = cudaResourceTypeArray;
        r.res.array.array = arr;
        cudaSurfaceObject_t surf = 0;
        ASSERT_RT(cudaCreateSurfaceObject(&surf, &r));
        void* out = nullptr;
        ASSERT_RT(cudaMalloc(&out, 16));
        // Cleared so that a launch that traps is expected to leave 0 here.
        ASSERT_RT(cudaMemset(out, 0, 16));
        int x = c.x, y = c.y, mode = c.mode;
        void* params[] = {&surf, &x, &y, &mode, &out};
        // A trapped launch is an expected result and must not poison the context: the copies below
        // and the remaining cases use the same context and still have to succeed.
        EXPECT_EQ(c.launch, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, params, nullptr));
        float4 read{};
        ASSERT_RT(cudaMemcpy(&read, out, 16, cudaMemcpyDeviceToHost));
        EXPECT_EQ(c.read, read.x);
        std::vector<float> texels(32);
        ASSERT_RT(cudaMemcpy2DFromArray(texels.data(), 64, arr, 0, 0, 64, 2, cudaMemcpyDeviceToHost));
        // Index t * 4 is the x component of texel t. Looking at all eight texels also catches a
        // write that landed in the wrong place.
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(t == c.written_at ? 7.0f : 0.0f, texels[static_cast<std::size_t>(t * 4)]) << t;
        ASSERT_RT(cudaFree(out));
        ASSERT_RT(cudaDestroySurfaceObject(surf));
        ASSERT_RT(cudaFreeArray(arr));
    }
}

// Host threads launching at the same time on their own streams and contexts
// share the pool; each gets its own complete result.
TEST(StandinLaunch, ConcurrentLaunchesFromSeveralThreads) {
    // Done once before the threads start, as they go straight to creating contexts.
    ASSERT_CU(cuInit(0));
    constexpr int threads = 6, rounds = 20, w = 64, h = 48;
    std::vector<std::thread> pool;
    // Each thread writes only to its own slot and the slots are read after the joins, so no lock
    // is needed.
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while threads are running. The other
        // captures are references to locals that outlive the threads thanks to the joins below.
        pool.emplace_back([&, t] {
            // The current context belongs to a host thread, so each thread creates its own and
            // loads the module into it.
            CUcontext ctx = nullptr;
            if (cuCtxCreate(&ctx, nullptr, 0, 0) != CUDA_SUCCESS) {
                failures[t] = 1000;
                return;
            }
            CUmodule m = nullptr;
            CUfunction f = nullptr;
            cudaStream_t s = nullptr;
            // Success is 0 in both error enums, so the chain stops at the first call that fails.
            // The lookup must come after the load because it needs m.
            if (cuModuleLoad(&m, probe_module_path()) || cuModuleGetFunction(&f, m, "kernel_coverage") ||
                cudaStreamCreate(&s)) {
                failures[t] = 1000;
                return;
            }
            void* buffer = nullptr;
            const std::size_t bytes = sizeof(ProbeThread) * w * h;
            cudaMalloc(&buffer, bytes);
            std::vector<ProbeThread> seen(w * h);
            for (int r = 0; r < rounds; ++r) {
                // The clear, the launch and the copy go through the same stream and therefore run
                // in this order. Without the clear, visits from the previous round would still be
                // there.
                cudaMemsetAsync(buffer, 0, bytes, s);
                int ww = w, hh = h, d = 1;
                void* params[] = {&buffer, &ww, &hh, &d};
                // 4 x 3 blocks of 16 x 16 cover 64 x 48 exactly, so no thread falls outside the
                // frame.
                if (cuLaunchKernel(f, 4, 3, 1, 16, 16, 1, 0, s, params, nullptr) != CUDA_SUCCESS) ++failures[t];
                // seen is ordinary pageable memory, for which CUDA completes a copy from the
                // device before returning. The loop below relies on that, as there is no explicit
                // wait on the stream.
                cudaMemcpyAsync(seen.data(), buffer, bytes, cudaMemcpyDeviceToHost, s);
                for (const ProbeThread& cell : seen)
                    if (cell.visits != 1) ++failures[t];
            }
            // The buffer is freed while the context it was allocated in is still alive and
            // current.
            cudaFree(buffer);
            cuCtxDestroy(ctx);
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}
