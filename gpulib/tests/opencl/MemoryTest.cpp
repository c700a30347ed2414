#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "OpenClTestSupport.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/opencl/DeviceCache.h"
#include "vorlance/gpu/opencl/Memory.h"

namespace vorlance::opencl {
namespace {

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class OpenClMemory : public ::testing::Test {
protected:
    void SetUp() override { queue_ = cache_.get_default_command_queue(); }
    gpu_device_cache cache_;
    const void* queue_ = nullptr;
};

TEST_F(OpenClMemory, ReadBackIntoBuffersOfEveryLength) {
    std::vector<uint8_t> data(256);
    std::iota(data.begin(), data.end(), uint8_t{0});
    auto buffer = vorlance::MemoryHolder::Make(queue_, data.data(), data.size());
    ASSERT_EQ(buffer->get_length(), 256u);

    std::vector<uint8_t> exact(256, 0);
    EXPECT_FALSE(buffer->get_bytes(exact.data(), exact.size()));
    EXPECT_EQ(exact, data);
    std::vector<uint8_t> larger(1024, 0xEE);
    EXPECT_FALSE(buffer->get_bytes(larger.data(), larger.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), larger.begin()));
    EXPECT_EQ(larger[256], 0xEE);
    std::vector<uint8_t> shorter(255, 0xEE);
    const Error e = buffer->get_bytes(shorter.data(), shorter.size());
    EXPECT_EQ(e.code(), 603);
    EXPECT_EQ(e.message(), "Buffer length not enough to copy memory object");
    EXPECT_EQ(shorter, std::vector<uint8_t>(255, 0xEE));

    std::vector<uint8_t> resized(4000, 1);
    EXPECT_FALSE(buffer->get_bytes(resized));
    EXPECT_EQ(resized, data) << "the vector is resized to the buffer's length";

    const void* pointer = buffer->get_pointer();
    EXPECT_EQ(*static_cast<const cl_mem*>(pointer), buffer->get_memory());
    EXPECT_EQ(buffer->get_pointer(), pointer);
}

TEST_F(OpenClMemory, CreationFlagsAndFailures) {
    EXPECT_EQ(buffer_flags(true, 8), cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR));
    EXPECT_EQ(buffer_flags(false, 8), cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS));
    for (int flags : {1, 2, 4}) EXPECT_EQ(buffer_flags(false, flags), cl_mem_flags(CL_MEM_READ_WRITE)) << flags;

    auto device_only = std::make_shared<MemoryHolder>(queue_, nullptr, 64, 8);
    cl_mem_flags flags = 0;
    clGetMemObjectInfo(static_cast<cl_mem>(device_only->get_memory()), CL_MEM_FLAGS, sizeof flags, &flags, nullptr);
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS));

    EXPECT_EQ(error_of([&] { vorlance::MemoryHolder::Make(queue_, 0); }),
              "Device memory could not be allocated with size: 0");
    cl_ulong largest = 0;
    clGetDeviceInfo(Context(queue_).get_device_id(), CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof largest, &largest, nullptr);
    const size_t too_large = size_t(largest) + 1;
    EXPECT_EQ(error_of([&] { vorlance::MemoryHolder::Make(queue_, too_large); }),
              "Device memory could not be allocated with size: " + std::to_string(too_large));
}

TEST_F(OpenClMemory, WrappedBuffersAreBorrowed) {
    Context context(queue_);
    cl_int code = CL_SUCCESS;
    cl_mem host_buffer = clCreateBuffer(context.get_context(), CL_MEM_READ_WRITE, 4096, nullptr, &code);
    ASSERT_EQ(code, CL_SUCCESS);
    {
        auto wrapped = MemoryHolder::wrap_device_memory(queue_, host_buffer);
        EXPECT_EQ(wrapped->get_length(), 4096u);
        EXPECT_EQ(wrapped->get_memory(), host_buffer);
    }
    cl_uint references = 0;
    EXPECT_EQ(clGetMemObjectInfo(host_buffer, CL_MEM_REFERENCE_COUNT, sizeof references, &references, nullptr),
              CL_SUCCESS)
        << "the host's buffer outlives its wrapper";
    EXPECT_EQ(references, 1u);
    clReleaseMemObject(host_buffer);

    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    auto image = TextureHolder::Make(queue_, desc);
    EXPECT_EQ(error_of([&] { MemoryHolder::wrap_device_memory(queue_, image->get_memory()); }),
              "Device memory is not a memory object");
    EXPECT_EQ(error_of([&] { MemoryHolder::wrap_device_memory(queue_, nullptr); }),
              "Device memory could not bind with device handler object");
}

}  // namespace
}  // namespace vorlance::opencl
