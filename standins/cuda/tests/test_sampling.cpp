// Texture sampling of the stand-in against PoCL's on the same data: every
// address mode and filter mode that CUDA texture objects and OpenCL samplers
// share, with normalised and texel coordinates, in 1D, 2D and 3D, at points
// inside the image, on its edges and far outside.
//
// Tolerance: point sampling must agree exactly. Linear filtering may differ
// by the stand-in's 8-bit filter weights (the hardware's), at most half a
// step of 1/256 per axis times the largest difference between neighbouring
// texels, which is below 1 for the data here: 1/512 per axis, plus float
// rounding.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <cuda_fp16.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernels/probe_records.h"
#include "support.h"

using namespace standin_test;

namespace {

// The argument order (image, sampler, lookups, results) is the one Pocl::sample sets by index.
// Lookups are float4 in all three kernels, whatever the dimension, so that one buffer layout
// serves them all; the components a kernel does not need are ignored.
const char* program_text = R"CL(
__kernel void sample1d(__read_only image1d_t img, sampler_t s, __global const float4* at, __global float4* out) {
  const int i = get_global_id(0);
  out[i] = read_imagef(img, s, at[i].x);
}
__kernel void sample2d(__read_only image2d_t img, sampler_t s, __global const float4* at, __global float4* out) {
  const int i = get_global_id(0);
  out[i] = read_imagef(img, s, (float2)(at[i].x, at[i].y));
}
__kernel void sample3d(__read_only image3d_t img, sampler_t s, __global const float4* at, __global float4* out) {
  const int i = get_global_id(0);
  out[i] = read_imagef(img, s, (float4)(at[i].x, at[i].y, at[i].z, 0.0f));
}
)CL";

// A PoCL device with the sampling program built, shared by the cases.
class Pocl {
public:
    // Builds everything a lookup needs, in order of dependence. A failing step returns early with
    // ready_ still false, and the destructor releases whatever had been made by then.
    Pocl() {
        const std::filesystem::path cache =
            std::filesystem::path(std::getenv("VORLANCE_TEST_TMP") ? std::getenv("VORLANCE_TEST_TMP") : "/tmp") /
            "pocl-cache";
        std::filesystem::create_directories(cache);
        // Set before the first OpenCL call, so that PoCL finds its cache directory when it starts
        // up.
        setenv("POCL_CACHE_DIR", cache.c_str(), 1);
        cl_uint count = 0;
        // Takes the first platform and its first device of any type; no check is made that it is
        // PoCL.
        if (clGetPlatformIDs(1, &platform_, &count) != CL_SUCCESS || count == 0) return;
        if (clGetDeviceIDs(platform_, CL_DEVICE_TYPE_ALL, 1, &device_, &count) != CL_SUCCESS || count == 0) return;
        cl_int err = 0;
        context_ = clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &err);
        if (err != CL_SUCCESS) return;
        queue_ = clCreateCommandQueue(context_, device_, 0, &err);
        if (err != CL_SUCCESS) return;
        program_ = clCreateProgramWithSource(context_, 1, &program_text, nullptr, &err);
        if (err != CL_SUCCESS || clBuildProgram(program_, 1, &device_, "", nullptr, nullptr) != CL_SUCCESS) return;
        ready_ = true;
    }
    // Handles that were never made are still null and are skipped, which covers a constructor that
    // stopped half-way.
    ~Pocl() {
        if (program_) clReleaseProgram(program_);
        if (queue_) clReleaseCommandQueue(queue_);
        if (context_) clReleaseContext(context_);
    }
    // True only once the program has been built; sample() relies on that and does not check it
    // again.
    bool ready() const { return ready_; }

    // Samples an RGBA float image of the given size (height/depth 0 for lower
    // dimensions) at the lookups.
    std::vector<float> sample(const std::vector<float>& texels, std::size_t w, std::size_t h, std::size_t d,
                              const std::vector<float>& at, bool normalized, cl_addressing_mode address,
                              cl_filter_mode filter) {
        // A zero size marks a missing dimension: (7, 0, 0) is 1D, (5, 4, 0) is 2D and (4, 3, 3) is
        // 3D.
        const int dims = d ? 3 : h ? 2 : 1;
        cl_image_format format{CL_RGBA, CL_FLOAT};
        // Cleared, so that row and slice pitch are 0, which tells OpenCL that the host texels are
        // tightly packed.
        cl_image_desc desc{};
        desc.image_type = dims == 3 ? CL_MEM_OBJECT_IMAGE3D : dims == 2 ? CL_MEM_OBJECT_IMAGE2D : CL_MEM_OBJECT_IMAGE1D;
        desc.image_width = w;
        desc.image_height = dims >= 2 ? h : 0;
        desc.image_depth = dims == 3 ? d : 0;
        cl_int err = 0;
        cl_mem image = clCreateImage(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, &desc,
                                     const_cast<float*>(texels.data()), &err);
        // EXPECT and not ASSERT, here and in the other helpers: ASSERT returns without a value and
        // does not compile in a function that returns one.
        EXPECT_EQ(CL_SUCCESS, err);
        cl_sampler sampler = clCreateSampler(context_, normalized ? CL_TRUE : CL_FALSE, address, filter, &err);
        EXPECT_EQ(CL_SUCCESS, err);
        // Four floats make one lookup, and one work item handles it. A result is four floats too,
        // which is why the output buffer and the returned vector have the size of `at`.
        const std::size_t n = at.size() / 4;
        cl_mem in = clCreateBuffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, at.size() * sizeof(float),
                                   const_cast<float*>(at.data()), &err);
        cl_mem out = clCreateBuffer(context_, CL_MEM_WRITE_ONLY, at.size() * sizeof(float), nullptr, &err);
        const char* name = dims == 3 ? "sample3d" : dims == 2 ? "sample2d" : "sample1d";
        cl_kernel kernel = clCreateKernel(program_, name, &err);
        EXPECT_EQ(CL_SUCCESS, err);
        clSetKernelArg(kernel, 0, sizeof image, &image);
        clSetKernelArg(kernel, 1, sizeof sampler, &sampler);
        clSetKernelArg(kernel, 2, sizeof in, &in);
        clSetKernelArg(kernel, 3, sizeof out, &out);
        EXPECT_EQ(CL_SUCCESS, clEnqueueNDRangeKernel(queue_, kernel, 1, nullptr, &n, nullptr, 0, nullptr, nullptr));
        std::vector<float> result(at.size());
        // The blocking read returns once the data has arrived, and the queue runs in order, so the
        // kernel has finished before its results are copied.
        EXPECT_EQ(CL_SUCCESS, clEnqueueReadBuffer(queue_, out, CL_TRUE, 0, result.size() * sizeof(float), result.data(),
                                                  0, nullptr, nullptr));
        clReleaseKernel(kernel);
        clReleaseMemObject(out);
        clReleaseMemObject(in);
        clReleaseSampler(sampler);
        clReleaseMemObject(image);
        return result;
    }

private:
    cl_platform_id platform_ = nullptr;
    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    cl_program program_ = nullptr;
    bool ready_ = false;
};

// The same lookups on the stand-in, through a launched probe kernel.
std::vector<float> standin_sample(CUfunction f, const std::vector<float>& texels, std::size_t w, std::size_t h,
                                  std::size_t d, const std::vector<float>& at, bool normalized,
                                  cudaTextureAddressMode address, cudaTextureFilterMode filter) {
    // Not const, because its address goes into the launch's array of void pointers; n below is a
    // copy of count for the same reason.
    int dims = d ? 3 : h ? 2 : 1;
    const auto desc = cudaCreateChannelDesc<float4>();
    cudaArray_t arr = nullptr;
    // Zero height or depth selects an array of fewer dimensions here. The copy below needs at
    // least 1 in each direction instead, as an extent with a zero in it would copy nothing.
    EXPECT_RT(cudaMalloc3DArray(&arr, &desc, make_cudaExtent(w, h, d), cudaArraySurfaceLoadStore));
    cudaMemcpy3DParms p{};
    // Four floats of 4 bytes per texel: a row of 7 texels is 112 bytes.
    const std::size_t row = w * 16;
    p.srcPtr = make_cudaPitchedPtr(const_cast<float*>(texels.data()), row, w, std::max<std::size_t>(h, 1));
    p.dstArray = arr;
    // The width counts texels, not bytes, because a CUDA array takes part in the copy.
    p.extent = make_cudaExtent(w, std::max<std::size_t>(h, 1), std::max<std::size_t>(d, 1));
    p.kind = cudaMemcpyHostToDevice;
    EXPECT_RT(cudaMemcpy3D(&p));
    cudaResourceDesc r{};
    r.resType = cudaResourceTypeArray;
    r.res.array.array = arr;
    cudaTextureDesc t{};
    // An OpenCL sampler has one address mode for all axes, so the same mode is set on each axis
    // here. The border colour stays zero from the cleared record, which matches OpenCL's border
    // for RGBA images.
    t.addressMode[0] = t.addressMode[1] = t.addressMode[2] = address;
    t.filterMode = filter;
    t.readMode = cudaReadModeElementType;
    t.normalizedCoords = normalized ? 1 : 0;
    cudaTextureObject_t tex = 0;
    EXPECT_RT(cudaCreateTextureObject(&tex, &r, &t, nullptr));
    const int count = static_cast<int>(at.size() / 4);
    std::vector<ProbeLookup> lookups(static_cast<std::size_t>(count));
    // Drops the fourth float of each lookup, which is there to fill the OpenCL side's float4.
    for (int i = 0; i < count; ++i) lookups[static_cast<std::size_t>(i)] = {at[4 * i], at[4 * i + 1], at[4 * i + 2]};
    void* dat = nullptr;
    void* dout = nullptr;
    EXPECT_RT(cudaMalloc(&dat, lookups.size() * sizeof(ProbeLookup)));
    EXPECT_RT(cudaMalloc(&dout, lookups.size() * sizeof(float4)));
    EXPECT_RT(cudaMemcpy(dat, lookups.data(), lookups.size() * sizeof(ProbeLookup), cudaMemcpyHostToDevice));
    int n = count;
    void* params[] = {&dout, &tex, &dat, &n, &dims};
    // Blocks of 64 threads, rounded up: 100 lookups launch 2 blocks, or 128 threads. The count
    // goes along as an argument, since there can be more threads than lookups.
    EXPECT_CU(cuLaunchKernel(f, static_cast<unsigned>((count + 63) / 64), 1, 1, 64, 1, 1, 0, nullptr, params, nullptr));
    std::vector<float> result(at.size());
    EXPECT_RT(cudaMemcpy(result.data(), dout, result.size() * sizeof(float), cudaMemcpyDeviceToHost));
    cudaFree(dat);
    cudaFree(dout);
    // The texture object refers to the array, so it goes first.
    cudaDestroyTextureObject(tex);
    cudaFreeArray(arr);
    return result;
}

// Texel-space positions from well outside on the left to well outside on the
// right, none within 0.02 of a texel boundary, where point sampling could
// round either way.
std::vector<float> positions(std::size_t n, int count) {
    std::vector<float> out;
    // Spans two image sizes to the left and two beyond the right edge, enough for wrap and mirror
    // to repeat more than once. For n = 4 the range is -8.7 to 12.7.
    const float lo = -2.0f * static_cast<float>(n) - 0.7f, hi = 3.0f * static_cast<float>(n) + 0.7f;
    for (int k = 0; k < count; ++k) {
        // Both ends are included, so count must be at least 2; a count of 1 would divide by zero.
        const float u = lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(count - 1);
        // floor rounds down for negative positions too, so the fraction stays between 0 and 1:
        // -2.01 gives 0.99 and is dropped. The result can therefore hold fewer than count
        // positions.
        const float frac = u - std::floor(u);
        if (frac < 0.02f || frac > 0.98f) continue;
        out.push_back(u);
    }
    return out;
}

}  // namespace

TEST(StandinSampling, MatchesPoclForEverySharedMode) {
    // Static, so the OpenCL program is built once per process, even when the test is repeated.
    static Pocl pocl;
    if (!pocl.ready()) GTEST_SKIP() << "no OpenCL device (PoCL) available";
    ScopedContext ctx;
    CUmodule m = load_probe();
    CUfunction f = probe_function(m, "kernel_sample");

    // One address mode under both APIs' names. normalized_only marks the modes that both define
    // for normalised coordinates alone.
    struct Mode {
        const char* name;
        cudaTextureAddressMode cuda;
        cl_addressing_mode cl;
        bool normalized_only;
    };
    // Paired by behaviour, not by name: OpenCL's CLAMP returns the border colour and so belongs to
    // CUDA's border mode, while CLAMP_TO_EDGE repeats the edge texel as CUDA's clamp does.
    const Mode modes[] = {
        {"clamp", cudaAddressModeClamp, CL_ADDRESS_CLAMP_TO_EDGE, false},
        {"border", cudaAddressModeBorder, CL_ADDRESS_CLAMP, false},
        {"wrap", cudaAddressModeWrap, CL_ADDRESS_REPEAT, true},
        {"mirror", cudaAddressModeMirror, CL_ADDRESS_MIRRORED_REPEAT, true},
    };
    struct Filter {
        const char* name;
        cudaTextureFilterMode cuda;
        cl_filter_mode cl;
    };
    const Filter filters[] = {{"point", cudaFilterModePoint, CL_FILTER_NEAREST},
                              {"linear", cudaFilterModeLinear, CL_FILTER_LINEAR}};
    struct Shape {
        std::size_t w, h, d;
    };
    const Shape shapes[] = {{7, 0, 0}, {5, 4, 0}, {4, 3, 3}};

    for (const Shape& s : shapes) {
        const int dims = s.d ? 3 : s.h ? 2 : 1;
        // A missing dimension counts as one: (5, 4, 0) has 20 texels, or 80 floats.
        const std::size_t texel_count = s.w * std::max<std::size_t>(s.h, 1) * std::max<std::size_t>(s.d, 1);
        std::vector<float> texels(texel_count * 4);
        // Values from 0 to 1 without a regular slope, so that a wrong neighbour shows: the first
        // four are 0.11, 0.48, 0.85 and 0.21. The tolerance for linear filtering relies on this
        // range.
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<float>((i * 37 + 11) % 101) / 100.0f;
        // Lookups: a line of positions per axis, combined as a grid.
        const int per_axis = dims == 1 ? 120 : dims == 2 ? 40 : 14;
        const auto ux = positions(s.w, per_axis);
        // An axis the image lacks gets a single placeholder, so that the loops below still run
        // once for it.
        const auto uy = dims >= 2 ? positions(s.h, per_axis) : std::vector<float>{0.5f};
        const auto uz = dims == 3 ? positions(s.d, per_axis) : std::vector<float>{0.5f};
        // The same points are used in both rounds; dividing by the size turns texel 3.5 of a width
        // of 7 into 0.5.
        for (bool normalized : {false, true}) {
            std::vector<float> at;
            for (float z : uz)
                for (float y : uy)
                    for (float x : ux) {
                        at.push_back(normalized ? x / static_cast<float>(s.w) : x);
                        // Only axes the image has are scaled, since the size of a missing one is
                        // zero.
                        at.push_back(dims >= 2 && normalized ? y / static_cast<float>(s.h) : y);
                        at.push_back(dims == 3 && normalized ? z / static_cast<float>(s.d) : z);
                        at.push_back(0.0f);
                    }
            for (const Mode& mode : modes) {
                if (mode.normalized_only && !normalized) continue;
                for (const Filter& filter : filters) {
                    SCOPED_TRACE(std::to_string(dims) + "D " + mode.name + " " + filter.name +
                                 (normalized ? " normalised" : " texel coordinates"));
                    const auto cl = pocl.sample(texels, s.w, s.h, s.d, at, normalized, mode.cl, filter.cl);
                    const auto cu = standin_sample(f, texels, s.w, s.h, s.d, at, normalized, mode.cuda, filter.cuda);
                    // Linear filtering in 2D allows 2/512 + 0.00001, about 0.0039; point sampling
                    // allows no difference at all.
                    const float tolerance = filter.cuda == cudaFilterModeLinear ? dims / 512.0f + 1e-5f : 0.0f;
                    int wrong = 0;
                    for (std::size_t i = 0; i < at.size(); ++i) {
                        // The counter rises only when the difference is too large, because &&
                        // tests that first. The first four mismatches are printed and the rest
                        // just counted, so that a broken mode does not flood the log.
                        if (std::fabs(cl[i] - cu[i]) > tolerance && wrong++ < 4) {
                            ADD_FAILURE()
                                << "at (" << at[i / 4 * 4] << ", " << at[i / 4 * 4 + 1] << ", " << at[i / 4 * 4 + 2]
                                << ") channel " << i % 4 << ": PoCL " << cl[i] << ", stand-in " << cu[i];
                        }
                    }
                    EXPECT_EQ(0, wrong);
                }
            }
        }
    }
}

namespace {

// One texture over a small array, sampled at texel coordinates by the probe
// kernels.
struct Sampled {
    // Both vectors hold one result per x, in the order given: here as kernel_sample returns them,
    // below as kernel_sample_uint does. The caller reads the one that suits its channel type and
    // read mode.
    std::vector<float4> floats;
    std::vector<uint4> uints;
};

// Uploads one row of w texels, then runs the float probe and the unsigned probe at the same
// points. `bytes` is the size of the whole row, used as both pitch and width of the copy, so it
// must equal w times the texel size.
Sampled sample_array(CUmodule m, cudaChannelFormatDesc desc, const void* texels, std::size_t bytes, std::size_t w,
                     const cudaTextureDesc& t, const std::vector<float>& xs) {
    cudaArray_t arr = nullptr;
    EXPECT_RT(cudaMallocArray(&arr, &desc, w, 1));
    EXPECT_RT(cudaMemcpy2DToArray(arr, 0, 0, texels, bytes, bytes, 1, cudaMemcpyHostToDevice));
    cudaResourceDesc r{};
    r.resType = cudaResourceTypeArray;
    r.res.array.array = arr;
    cudaTextureObject_t tex = 0;
    EXPECT_RT(cudaCreateTextureObject(&tex, &r, &t, nullptr));
    std::vector<ProbeLookup> at;
    // The array is one row high, so y = 0.5 is the centre of that row and linear filtering mixes
    // in nothing from above or below, not even a border colour.
    for (float x : xs) at.push_back({x, 0.5f, 0.5f});
    int n = static_cast<int>(at.size()), dims = 2;
    void* dat = nullptr;
    void* dout = nullptr;
    EXPECT_RT(cudaMalloc(&dat, at.size() * sizeof(ProbeLookup)));
    // 16 bytes hold a float4 as well as a uint4, so both probes write to this buffer.
    EXPECT_RT(cudaMalloc(&dout, at.size() * 16));
    EXPECT_RT(cudaMemcpy(dat, at.data(), at.size() * sizeof(ProbeLookup), cudaMemcpyHostToDevice));
    Sampled s;
    void* params[] = {&dout, &tex, &dat, &n, &dims};
    // A single block of 64 threads, so at most 64 positions can be passed.
    EXPECT_CU(cuLaunchKernel(probe_function(m, "kernel_sample"), 1, 1, 1, 64, 1, 1, 0, nullptr, params, nullptr));
    s.floats.resize(at.size());
    // Copied out before the second launch overwrites the buffer.
    EXPECT_RT(cudaMemcpy(s.floats.data(), dout, at.size() * 16, cudaMemcpyDeviceToHost));
    void* uparams[] = {&dout, &tex, &dat, &n};
    EXPECT_CU(cuLaunchKernel(probe_function(m, "kernel_sample_uint"), 1, 1, 1, 64, 1, 1, 0, nullptr, uparams, nullptr));
    s.uints.resize(at.size());
    EXPECT_RT(cudaMemcpy(s.uints.data(), dout, at.size() * 16, cudaMemcpyDeviceToHost));
    cudaFree(dat);
    cudaFree(dout);
    cudaDestroyTextureObject(tex);
    cudaFreeArray(arr);
    return s;
}

// The cleared record leaves normalizedCoords at 0, so x counts in texels, and the border colour at
// zero until a caller sets it.
cudaTextureDesc texel_desc(cudaTextureAddressMode mode, cudaTextureFilterMode filter, cudaTextureReadMode read) {
    cudaTextureDesc t{};
    t.addressMode[0] = t.addressMode[1] = t.addressMode[2] = mode;
    t.filterMode = filter;
    t.readMode = read;
    return t;
}

}  // namespace

// What PoCL cannot show: the 8-bit filter weights, a non-zero border colour,
// reads of integer arrays as normalised floats and as their element type, and
// half values stored as 16-bit unsigned channels.
TEST(StandinSampling, HardwareDetails) {
    ScopedContext ctx;
    CUmodule m = load_probe();
    {
        // Two texels 0 and 1: between their centres (0.5 and 1.5) the weight is
        // frac(x - 0.5) held in steps of 1/256.
        const float texels[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        const std::vector<float> xs = {0.5f, 1.0f, 0.5f + 1.0f / 1024, 0.5f + 3.0f / 1024, 1.49f, 1.5f};
        // The weights round to the nearest step: 1/1024 is a quarter step and gives 0, 3/1024 is
        // three quarters and gives 1/256, and 0.99 is 253.44 steps and gives 253/256. These values
        // are exact in a float, so they are compared for equality.
        const float expected[] = {0.0f, 0.5f, 0.0f, 1.0f / 256, 253.0f / 256, 1.0f};
        const auto s =
            sample_array(m, cudaCreateChannelDesc<float4>(), texels, sizeof texels, 2,
                         texel_desc(cudaAddressModeClamp, cudaFilterModeLinear, cudaReadModeElementType), xs);
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(expected[i], s.floats[i].x) << "x " << xs[i];
    }
    {
        const float texels[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        auto t = texel_desc(cudaAddressModeBorder, cudaFilterModeLinear, cudaReadModeElementType);
        // A different value per channel, so that a mixed-up channel order shows.
        t.borderColor[0] = 0.5f, t.borderColor[1] = 2, t.borderColor[2] = 3, t.borderColor[3] = 4;
        const auto s =
            sample_array(m, cudaCreateChannelDesc<float4>(), texels, sizeof texels, 2, t, {-3.0f, 0.0f, 2.5f});
        // x = -3 lies wholly in the border. x = 0 is midway between the border and the first
        // texel, so the second channel is (2 + 1) / 2 = 1.5. x = 2.5 is the centre of a texel just
        // past the two and gives the border again.
        EXPECT_EQ(0.5f, s.floats[0].x);
        EXPECT_EQ(4.0f, s.floats[0].w);
        EXPECT_EQ(0.75f, s.floats[1].x);  // half the border, half the first texel
        EXPECT_EQ(1.5f, s.floats[1].y);
        EXPECT_EQ(2.0f, s.floats[2].y);
    }
    {
        // Bytes are divided by 255: 51 becomes 0.2. At x = 1.0 the first channel is the mean of
        // 255 and 10, or 132.5 / 255. The quotients are rounded, hence the comparison with a float
        // tolerance.
        const unsigned char texels[8] = {255, 51, 0, 128, 10, 20, 30, 40};
        const auto s = sample_array(m, cudaCreateChannelDesc<uchar4>(), texels, sizeof texels, 2,
                                    texel_desc(cudaAddressModeClamp, cudaFilterModeLinear, cudaReadModeNormalizedFloat),
                                    {0.5f, 1.0f});
        EXPECT_FLOAT_EQ(1.0f, s.floats[0].x);
        EXPECT_FLOAT_EQ(0.2f, s.floats[0].y);
        EXPECT_FLOAT_EQ((255.0f + 10.0f) / 2 / 255, s.floats[1].x);
    }
    {
        // The first value exceeds the signed 32-bit range, so reading it as signed would show.
        // Point sampling takes texel 0 at 0.9 and texel 1 at 1.1, and clamping brings 7.0 back to
        // texel 1.
        const unsigned int texels[8] = {4000000000u, 1, 2, 3, 5, 6, 7, 8};
        const auto s = sample_array(m, cudaCreateChannelDesc<uint4>(), texels, sizeof texels, 2,
                                    texel_desc(cudaAddressModeClamp, cudaFilterModePoint, cudaReadModeElementType),
                                    {0.9f, 1.1f, 7.0f});
        EXPECT_EQ(4000000000u, s.uints[0].x);
        EXPECT_EQ(3u, s.uints[0].w);
        EXPECT_EQ(5u, s.uints[1].x);
        EXPECT_EQ(8u, s.uints[2].w);
    }
    {
        // A half texture as the system stores it: the 16-bit patterns, point
        // sampled and read back unchanged for the kernel to convert.
        const unsigned short texels[8] = {0x3C00, 0xC000, 0x7BFF, 0x0001, 0x3800, 0, 0, 0};
        const auto s =
            sample_array(m, cudaCreateChannelDesc<ushort4>(), texels, sizeof texels, 2,
                         texel_desc(cudaAddressModeMirror, cudaFilterModePoint, cudaReadModeElementType), {0.5f});
        // The bits must arrive unchanged as integers first; the conversions after it then give 1,
        // -2 and 65504, the largest finite half.
        EXPECT_EQ(0x3C00u, s.uints[0].x);
        EXPECT_EQ(1.0f, __half2float(__ushort_as_half(static_cast<unsigned short>(s.uints[0].x))));
        EXPECT_EQ(-2.0f, __half2float(__ushort_as_half(static_cast<unsigned short>(s.uints[0].y))));
        EXPECT_EQ(65504.0f, __half2float(__ushort_as_half(static_cast<unsigned short>(s.uints[0].z))));
    }
}
