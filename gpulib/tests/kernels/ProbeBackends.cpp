#include "ProbeBackends.h"

#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>
#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include VRLN_PROBE_PROGRAM_HEADER

// The kernels' view of a CUDA texture, to fill the bytes a kernel receives.
#include "vorlance/gpu/kernels/shared/texture_views"

namespace vorlance::probe {

namespace {

// ---- PoCL.

void check_cl(cl_int code, const char* what) {
    // The message carries the call's name and the numeric OpenCL code, for example "clCreateKernel
    // returned -46".
    if (code != CL_SUCCESS) throw std::runtime_error(std::string(what) + " returned " + std::to_string(code));
}

class OpenClBackend final : public Backend {
public:
    // Picks a CPU device, then builds the embedded program once; every later run() only creates a
    // kernel from it. The order matters: the cache folder and its variable come before the first
    // OpenCL call, and each object is made from the ones before it.
    OpenClBackend() {
        // PoCL keeps its compiled kernels in POCL_CACHE_DIR: a folder of the
        // test run, which must exist before the first OpenCL call.
        const char* test_tmp = std::getenv("VORLANCE_TEST_TMP");
        // Without VORLANCE_TEST_TMP the cache falls back to a "pocl" folder in the system's
        // temporary directory.
        const std::filesystem::path cache =
            std::filesystem::path(test_tmp ? test_tmp : std::filesystem::temp_directory_path().string()) / "pocl";
        std::filesystem::create_directories(cache);
        // The last argument 1 overwrites a POCL_CACHE_DIR already set in the environment, so the
        // test run's folder wins.
        setenv("POCL_CACHE_DIR", cache.c_str(), 1);
        cl_uint count = 0;
        check_cl(clGetPlatformIDs(0, nullptr, &count), "clGetPlatformIDs");
        std::vector<cl_platform_id> platforms(count);
        check_cl(clGetPlatformIDs(count, platforms.data(), nullptr), "clGetPlatformIDs");
        // The first platform that offers a CPU device wins. device_ is reset after each failed
        // query, so the null test below the loop means that no platform had one.
        for (cl_platform_id platform : platforms) {
            if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 1, &device_, nullptr) == CL_SUCCESS) break;
            device_ = nullptr;
        }
        if (!device_) throw std::runtime_error("no OpenCL CPU device");
        cl_int code = CL_SUCCESS;
        context_ = clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &code);
        check_cl(code, "clCreateContext");
        queue_ = clCreateCommandQueue(context_, device_, 0, &code);
        check_cl(code, "clCreateCommandQueue");
        const char* text = probe_program_text;
        const size_t length = static_cast<size_t>(probe_program_length);
        // The length is passed explicitly, so the end of the program text comes from
        // probe_program_length and not from a terminating zero.
        program_ = clCreateProgramWithSource(context_, 1, &text, &length, &code);
        check_cl(code, "clCreateProgramWithSource");
        // The options of the OpenCL backend's program builds.
        const char* options =
            "-cl-std=CL3.0 -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant";
        if (clBuildProgram(program_, 1, &device_, options, nullptr, nullptr) != CL_SUCCESS) {
            // The log is fetched in two calls: the first asks only for its size, the second fills
            // a string of that size. It has to be read here, because the exception is all a test
            // gets to see of a failed build.
            size_t size = 0;
            clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
            std::string log(size, '\0');
            clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
            throw std::runtime_error("probe program does not build: " + log);
        }
    }
    // Releases in the reverse order of creation, the context last, since the program and the queue
    // were made from it.
    ~OpenClBackend() override {
        clReleaseProgram(program_);
        clReleaseCommandQueue(queue_);
        clReleaseContext(context_);
    }

    std::string name() const override { return "PoCL"; }

    // The position in args is the kernel's parameter index, so a test lists its arguments in the
    // order the kernel declares them. The kernel and all its memory objects are made for this call
    // and released at its end.
    std::vector<std::vector<uint8_t>> run(const std::string& name, const std::vector<Arg>& args, size_t global_x,
                                          size_t global_y) override {
        cl_int code = CL_SUCCESS;
        cl_kernel kernel = clCreateKernel(program_, name.c_str(), &code);
        check_cl(code, "clCreateKernel");
        std::vector<cl_mem> objects;
        // Remembers which objects to read back after the launch. The Arg pointers point into args,
        // which the caller keeps alive for the whole call, and the order of insertion becomes the
        // order of the results.
        std::vector<std::pair<cl_mem, const Arg*>> outputs;
        for (size_t i = 0; i < args.size(); ++i) {
            const Arg& a = args[i];
            const auto index = static_cast<cl_uint>(i);
            if (a.kind == Arg::int_value) {
                // clSetKernelArg copies the value, so the pointer into args is needed only during
                // this call.
                check_cl(clSetKernelArg(kernel, index, sizeof(int), &a.value), "clSetKernelArg");
                continue;
            }
            cl_mem object = nullptr;
            if (a.kind == Arg::input_buffer || a.kind == Arg::output_buffer) {
                const size_t size = a.kind == Arg::input_buffer ? a.bytes.size() : a.size;
                // OpenCL refuses a buffer of zero bytes, so an empty argument gets 4 bytes as a
                // placeholder, and the write below is skipped for it.
                object = clCreateBuffer(context_, CL_MEM_READ_WRITE, size == 0 ? 4 : size, nullptr, &code);
                check_cl(code, "clCreateBuffer");
                if (a.kind == Arg::input_buffer && size != 0) {
                    check_cl(
                        clEnqueueWriteBuffer(queue_, object, CL_TRUE, 0, size, a.bytes.data(), 0, nullptr, nullptr),
                        "clEnqueueWriteBuffer");
                }
            } else {
                // Four channels per texel in both cases: 8 bytes with half, 16 bytes with float.
                // The input bytes and the size of the read-back below rely on these two numbers.
                const cl_image_format format{CL_RGBA,
                                             a.half ? cl_channel_type(CL_HALF_FLOAT) : cl_channel_type(CL_FLOAT)};
                cl_image_desc desc{};
                desc.image_type = a.kind == Arg::image1d ? CL_MEM_OBJECT_IMAGE1D : CL_MEM_OBJECT_IMAGE2D;
                desc.image_width = static_cast<size_t>(a.width);
                desc.image_height = a.kind == Arg::image1d ? 0 : static_cast<size_t>(a.height);
                object = clCreateImage(context_, CL_MEM_READ_WRITE, &format, &desc, nullptr, &code);
                check_cl(code, "clCreateImage");
                if (a.kind != Arg::output_image2d) {
                    const size_t origin[3] = {0, 0, 0};
                    // The region's height must be 1 for a one-dimensional image, although the
                    // image's own description has height 0. The image1d() helper sets Arg::height
                    // to 1 for this reason.
                    const size_t region[3] = {static_cast<size_t>(a.width), static_cast<size_t>(a.height), 1};
                    check_cl(clEnqueueWriteImage(queue_, object, CL_TRUE, origin, region, 0, 0, a.bytes.data(), 0,
                                                 nullptr, nullptr),
                             "clEnqueueWriteImage");
                }
            }
            objects.push_back(object);
            if (a.kind == Arg::output_buffer || a.kind == Arg::output_image2d) outputs.emplace_back(object, &a);
            check_cl(clSetKernelArg(kernel, index, sizeof(cl_mem), &object), "clSetKernelArg");
        }
        // Always two dimensions, with global_y 1 for a plain row of work items. The work-group
        // size is left to the runtime, so exactly global_x times global_y items run.
        const size_t global[2] = {global_x, global_y};
        check_cl(clEnqueueNDRangeKernel(queue_, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr),
                 "clEnqueueNDRangeKernel");
        std::vector<std::vector<uint8_t>> results;
        // The queue was created without out-of-order execution, so these blocking reads start only
        // after the kernel has finished, and no separate wait is needed.
        for (const auto& [object, a] : outputs) {
            if (a->kind == Arg::output_buffer) {
                std::vector<uint8_t> bytes(a->size);
                check_cl(clEnqueueReadBuffer(queue_, object, CL_TRUE, 0, a->size, bytes.data(), 0, nullptr, nullptr),
                         "clEnqueueReadBuffer");
                results.push_back(std::move(bytes));
            } else {
                // Rows are packed without padding, as the row pitch 0 below asks for. A float
                // image of 5 x 3 texels gives 5 * 3 * 16 = 240 bytes, a half image 120.
                std::vector<uint8_t> bytes(static_cast<size_t>(a->width) * a->height * (a->half ? 8 : 16));
                const size_t origin[3] = {0, 0, 0};
                const size_t region[3] = {static_cast<size_t>(a->width), static_cast<size_t>(a->height), 1};
                check_cl(clEnqueueReadImage(queue_, object, CL_TRUE, origin, region, 0, 0, bytes.data(), 0, nullptr,
                                            nullptr),
                         "clEnqueueReadImage");
                results.push_back(std::move(bytes));
            }
        }
        for (cl_mem object : objects) clReleaseMemObject(object);
        clReleaseKernel(kernel);
        return results;
    }

private:
    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    cl_program program_ = nullptr;
};

// ---- The CUDA stand-in.

void check_cuda(int code, const char* what) {
    if (code != 0) throw std::runtime_error(std::string(what) + " returned " + std::to_string(code));
}

// One CUDA array with its surface and texture objects, made as the texture
// wrappers make them: surface load/store, mirrored addressing, element-type
// reads, normalised coordinates, linear filtering for float storage of two
// dimensions and point sampling otherwise.
struct StandinTexture {
    StandinTexture(int width, int height, bool one_dimensional, bool half, const uint8_t* data) {
        // Half storage is declared as unsigned 16-bit channels, not as a float format, so a kernel
        // that reads a texel gets the raw half bits.
        const cudaChannelFormatDesc desc = half ? cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindUnsigned)
                                                : cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
        // Height 0 is what makes a CUDA array one-dimensional. The copies still use the real
        // height, which is 1 for such a texture.
        check_cuda(cudaMallocArray(&array, &desc, static_cast<size_t>(width),
                                   one_dimensional ? 0 : static_cast<size_t>(height), cudaArraySurfaceLoadStore),
                   "cudaMallocArray");
        const size_t row = static_cast<size_t>(width) * (half ? 8 : 16);
        // An output texture passes null and starts with undefined contents, so a kernel has to
        // write each texel that a test looks at.
        if (data) {
            check_cuda(
                cudaMemcpy2DToArray(array, 0, 0, data, row, row, static_cast<size_t>(height), cudaMemcpyHostToDevice),
                "cudaMemcpy2DToArray");
        }
        cudaResourceDesc resource{};
        resource.resType = cudaResourceTypeArray;
        resource.res.array.array = array;
        check_cuda(cudaCreateSurfaceObject(&surface, &resource), "cudaCreateSurfaceObject");
        cudaTextureDesc texture_desc{};
        // CUDA honours mirrored addressing only with normalised coordinates, so this setting and
        // normalizedCoords below belong together.
        for (int i = 0; i < 3; ++i) texture_desc.addressMode[i] = cudaAddressModeMirror;
        // Linear filtering needs texels that read as floats. Half storage reads as integers here,
        // so it has to stay with point sampling.
        texture_desc.filterMode = (!half && !one_dimensional) ? cudaFilterModeLinear : cudaFilterModePoint;
        texture_desc.readMode = cudaReadModeElementType;
        texture_desc.normalizedCoords = 1;
        check_cuda(cudaCreateTextureObject(&texture, &resource, &texture_desc, nullptr), "cudaCreateTextureObject");

        // Only the view that matches the dimension is filled, and run() picks it by the same
        // argument kind. The view is cleared first because the kernel receives the whole struct as
        // bytes, including fields not set here.
        if (one_dimensional) {
            std::memset(&view1d, 0, sizeof view1d);
            view1d.texture_ = texture;
            view1d.surface_ = surface;
            view1d.width_ = static_cast<size_t>(width);
            view1d.normalized_ = true;
        } else {
            std::memset(&view2d, 0, sizeof view2d);
            view2d.texture_normalized_ = texture;
            view2d.surface_ = surface;
            view2d.width_ = static_cast<size_t>(width);
            view2d.height_ = static_cast<size_t>(height);
            view2d.normalized_ = true;
            view2d.half_ = half;
            view2d.element_size_ = 16;
        }
        this->width = width;
        this->height = height;
        this->half = half;
    }
    // The texture and surface objects refer to the array, so they go before it.
    ~StandinTexture() {
        cudaDestroyTextureObject(texture);
        cudaDestroySurfaceObject(surface);
        cudaFreeArray(array);
    }
    // Copies the array into rows without padding, the same layout the OpenCL backend returns for
    // an output image.
    std::vector<uint8_t> read() const {
        const size_t row = static_cast<size_t>(width) * (half ? 8 : 16);
        std::vector<uint8_t> bytes(row * static_cast<size_t>(height));
        check_cuda(cudaMemcpy2DFromArray(bytes.data(), row, array, 0, 0, row, static_cast<size_t>(height),
                                         cudaMemcpyDeviceToHost),
                   "cudaMemcpy2DFromArray");
        return bytes;
    }

    cudaArray_t array = nullptr;
    cudaSurfaceObject_t surface = 0;
    cudaTextureObject_t texture = 0;
    VRLN_Texture1d view1d;
    VRLN_Texture2d view2d;
    int width = 0;
    int height = 0;
    bool half = false;
};

class StandinBackend final : public Backend {
public:
    // cuInit has to come before any other driver call. cuCtxCreate also makes the new context
    // current on this thread, which the module load and the runtime API calls in run() depend on.
    StandinBackend() {
        check_cuda(cuInit(0), "cuInit");
        check_cuda(cuCtxCreate(&context_, nullptr, 0, 0), "cuCtxCreate");
        check_cuda(cuModuleLoad(&module_, VRLN_PROBE_STANDIN_MODULE), "cuModuleLoad");
    }
    ~StandinBackend() override { cuCtxDestroy(context_); }

    std::string name() const override { return "CUDA stand-in"; }

    // Each entry of params points at host memory holding one argument's value, in the kernel's
    // parameter order. That memory must stay in place until cuLaunchKernel returns, which is why
    // values and textures hold their contents through unique_ptr: growing the vectors moves the
    // pointers, not what they point at.
    std::vector<std::vector<uint8_t>> run(const std::string& name, const std::vector<Arg>& args, size_t global_x,
                                          size_t global_y) override {
        CUfunction function = nullptr;
        check_cuda(cuModuleGetFunction(&function, module_, name.c_str()), "cuModuleGetFunction");
        std::vector<void*> buffers;
        std::vector<std::unique_ptr<StandinTexture>> textures;
        // Stable storage for the values the parameter pointers point at.
        std::vector<std::unique_ptr<uint8_t[]>> values;
        std::vector<void*> params;
        std::vector<std::pair<size_t, const Arg*>> outputs;  // buffer or texture index
        for (const Arg& a : args) {
            switch (a.kind) {
                case Arg::int_value: {
                    values.emplace_back(new uint8_t[sizeof(int)]);
                    std::memcpy(values.back().get(), &a.value, sizeof(int));
                    params.push_back(values.back().get());
                    break;
                }
                case Arg::input_buffer:
                case Arg::output_buffer: {
                    const size_t size = a.kind == Arg::input_buffer ? a.bytes.size() : a.size;
                    void* memory = nullptr;
                    check_cuda(cudaMalloc(&memory, size == 0 ? 4 : size), "cudaMalloc");
                    if (a.kind == Arg::input_buffer && size != 0) {
                        check_cuda(cudaMemcpy(memory, a.bytes.data(), size, cudaMemcpyHostToDevice), "cudaMemcpy");
                    }
                    buffers.push_back(memory);
                    values.emplace_back(new uint8_t[sizeof(void*)]);
                    // The parameter is the device address itself, so its bytes are copied to
                    // stable storage. A pointer into buffers would dangle once a later push_back
                    // makes that vector grow.
                    std::memcpy(values.back().get(), &buffers.back(), sizeof(void*));
                    params.push_back(values.back().get());
                    if (a.kind == Arg::output_buffer) outputs.emplace_back(buffers.size() - 1, &a);
                    break;
                }
                case Arg::image1d:
                case Arg::image2d:
                case Arg::output_image2d: {
                    textures.push_back(
                        std::make_unique<StandinTexture>(a.width, a.height, a.kind == Arg::image1d, a.half,
                                                         a.kind == Arg::output_image2d ? nullptr : a.bytes.data()));
                    StandinTexture& t = *textures.back();
                    // The kernel takes the whole view struct by value, so the parameter points at
                    // the view and not at a texture handle.
                    params.push_back(a.kind == Arg::image1d ? static_cast<void*>(&t.view1d) : &t.view2d);
                    if (a.kind == Arg::output_image2d) outputs.emplace_back(textures.size() - 1, &a);
                    break;
                }
            }
        }
        // CUDA launches whole blocks, so the counts are rounded up: global_x 40 gives (40 + 15) /
        // 16 = 3 blocks, or 48 items. Kernels can therefore see positions past the global size,
        // unlike on PoCL. A launch with global_y 1 uses blocks of height 1 and stays a single row.
        const unsigned block_x = 16;
        const unsigned block_y = global_y > 1 ? 16 : 1;
        check_cuda(cuLaunchKernel(function, static_cast<unsigned>((global_x + block_x - 1) / block_x),
                                  static_cast<unsigned>((global_y + block_y - 1) / block_y), 1, block_x, block_y, 1, 0,
                                  nullptr, params.data(), nullptr),
                   "cuLaunchKernel");
        std::vector<std::vector<uint8_t>> results;
        // The index counts within buffers or within textures, depending on the argument's kind, so
        // the kind has to be tested before it is used.
        for (const auto& [index, a] : outputs) {
            if (a->kind == Arg::output_buffer) {
                std::vector<uint8_t> bytes(a->size);
                check_cuda(cudaMemcpy(bytes.data(), buffers[index], a->size, cudaMemcpyDeviceToHost), "cudaMemcpy");
                results.push_back(std::move(bytes));
            } else {
                results.push_back(textures[index]->read());
            }
        }
        // Only the plain buffers need freeing by hand; the textures release themselves when their
        // vector goes out of scope.
        for (void* memory : buffers) cudaFree(memory);
        return results;
    }

private:
    CUcontext context_ = nullptr;
    CUmodule module_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> make_opencl_backend() {
    return std::make_unique<OpenClBackend>();
}
std::unique_ptr<Backend> make_standin_backend() {
    return std::make_unique<StandinBackend>();
}

}  // namespace vorlance::probe
