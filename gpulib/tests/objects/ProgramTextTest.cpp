// The kernels of the texture and channel utilities are part of the OpenCL
// program text and build on PoCL, with plain OpenCL calls.

#include <gtest/gtest.h>

#include <CL/cl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include VORLANCE_TEST_PROGRAM_HEADER

namespace {

// Construction may stop early with no device and `status` still `CL_SUCCESS`, so a user has to
// check `device` before trusting `status`.
struct Program {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_program program = nullptr;
    std::string log;
    cl_int status = CL_SUCCESS;

    Program() {
        cl_platform_id platforms[8];
        cl_uint count = 0;
        if (clGetPlatformIDs(8, platforms, &count) != CL_SUCCESS) return;
        // A platform without a GPU or CPU device leaves `device` null and the search moves on; the
        // first device found ends it.
        for (cl_uint i = 0; i < count && !device; ++i) {
            clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU, 1, &device, nullptr);
        }
        if (!device) return;
        context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
        const char* text = vrln_embedded_program_text;
        const size_t length = static_cast<size_t>(vrln_embedded_program_length);
        program = clCreateProgramWithSource(context, 1, &text, &length, &status);
        // From here `status` holds the build's result, which is what the test asserts.
        status = clBuildProgram(
            program, 1, &device,
            "-cl-std=CL3.0 -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant", nullptr,
            nullptr);
        // The log is fetched after a failed build too, first its size and then its text, so the
        // assertion can print the compiler's messages.
        size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        log.resize(size);
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    }
    // Either handle is still null when the constructor returned early, hence the checks.
    ~Program() {
        if (program) clReleaseProgram(program);
        if (context) clReleaseContext(context);
    }
};

TEST(ProgramText, TextureAndChannelKernelsBuildOnTheOpenClDevice) {
    Program program;
    ASSERT_NE(program.device, nullptr) << "no OpenCL device";
    ASSERT_EQ(program.status, CL_SUCCESS) << program.log;
    for (const char* name : {"kernel_vorlance_pass", "kernel_crop", "kernel_flip", "kernel_rotate90",
                             "image_to_one_channel", "one_channel_to_image"}) {
        // A name the program lacks gives a null kernel and an error status; `EXPECT_EQ` lets the
        // loop go on, so one run reports every missing name.
        cl_int status = CL_SUCCESS;
        cl_kernel kernel = clCreateKernel(program.program, name, &status);
        EXPECT_EQ(status, CL_SUCCESS) << name;
        if (kernel) clReleaseKernel(kernel);
    }
}

}  // namespace
