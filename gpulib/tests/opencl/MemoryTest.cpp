/*
 * Makes OpenCL buffers through MemoryHolder and ChannelsHolder, then asks the runtime itself for
 * their flags and reference counts, so a holder's own word is not the only evidence. Inside this
 * namespace a plain MemoryHolder is the OpenCL class, while vorlance::MemoryHolder is the
 * backend-neutral one whose Make overloads lead to the same buffers. Failures are checked by their
 * exact message, thrown ones through error_of and failed reads through the returned Error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/opencl/DeviceCache.h"
#include "vorlance/gpu/opencl/Memory.h"

namespace vorlance::opencl {
namespace {

using test::error_of;

class OpenClMemory : public ::testing::Test {
protected:
    const void* queue_ = test::queue();
};

TEST_F(OpenClMemory, CreationFlagsAndFailures) {
    // Initial data outweighs flag 8: the buffer takes the copy flag and stays open to the host.
    // Only the next case, 8 without data, closes it.
    EXPECT_EQ(buffer_flags(true, 8), cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR));
    EXPECT_EQ(buffer_flags(false, 8), cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS));
    for (int flags : {1, 2, 4}) EXPECT_EQ(buffer_flags(false, flags), cl_mem_flags(CL_MEM_READ_WRITE)) << flags;

    // The same choice seen on a live buffer: null data, 64 bytes and flags 8 must reach
    // clCreateBuffer as the flags computed above.
    auto device_only = std::make_shared<MemoryHolder>(queue_, nullptr, 64, 8);
    cl_mem_flags flags = 0;
    clGetMemObjectInfo(static_cast<cl_mem>(device_only->get_memory()), CL_MEM_FLAGS, sizeof flags, &flags, nullptr);
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS));

    // The typed zero picks the length overload; a bare 0 could also convert to a null pointer and
    // so match a pointer form.
    EXPECT_EQ(error_of([&] { vorlance::MemoryHolder::Make(queue_, size_t{0}); }),
              "Device memory could not be allocated with size: 0");
    cl_ulong largest = 0;
    clGetDeviceInfo(Context(queue_).get_device_id(), CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof largest, &largest, nullptr);
    // One byte past the device's own limit, so the request is refused whatever device runs the
    // test.
    const size_t too_large = size_t(largest) + 1;
    EXPECT_EQ(error_of([&] { vorlance::MemoryHolder::Make(queue_, too_large); }),
              "Device memory could not be allocated with size: " + std::to_string(too_large));
}

// The const_cast only satisfies the type of cl_mem, as the query changes nothing. A failed query
// is reported and leaves 0, which equals none of the flags the callers expect. EXPECT is needed
// here because ASSERT cannot be used in a function that returns a value.
cl_mem_flags flags_of(const vorlance::MemoryHolder& buffer) {
    cl_mem_flags flags = 0;
    EXPECT_EQ(clGetMemObjectInfo(static_cast<cl_mem>(const_cast<void*>(buffer.get_memory())), CL_MEM_FLAGS,
                                 sizeof flags, &flags, nullptr),
              CL_SUCCESS);
    return flags;
}

// The library's buffers through the backend-neutral forms: read-write (1) ones
// the host reads back; a device-only (8) one without data is made so that the
// host cannot reach it, and PoCL refuses the read. Initial data is always
// copied in, whatever the flags.
TEST_F(OpenClMemory, NeutralFormsAndTheirFlags) {
    // The bytes run from 3 to 98, so a buffer left at zero cannot pass for a copied one.
    std::vector<uint8_t> data(96);
    std::iota(data.begin(), data.end(), uint8_t{3});
    struct Case {
        bool with_data;
        int flags;
        cl_mem_flags expected;
        bool host_reads;
    };
    const Case cases[] = {
        {true, memory_read_write, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, true},
        {false, memory_read_write, CL_MEM_READ_WRITE, true},
        {true, memory_device_only, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, true},
        {false, memory_device_only, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << (c.with_data ? " with data" : " without data"));
        const auto buffer =
            vorlance::MemoryHolder::Make(queue_, c.with_data ? data.data() : nullptr, data.size(), c.flags);
        EXPECT_EQ(buffer->get_length(), data.size());
        EXPECT_EQ(flags_of(*buffer), c.expected);
        std::vector<uint8_t> read;
        // The vector starts empty, so equality with the data also shows that get_bytes sized it to
        // 96 bytes.
        const Error e = buffer->get_bytes(read);
        if (c.host_reads) {
            EXPECT_EQ(e.code(), 0) << e.message();
            // Without initial data the contents are undefined, so there only the success of the
            // read is checked.
            if (c.with_data) {
                EXPECT_EQ(read, data);
            }
        } else {
            EXPECT_EQ(e.code(), 400);
            EXPECT_EQ(e.message(), "Memory could not be read");
        }
    }
    // The length-only form is the first with no data and flags 1.
    const auto plain = vorlance::MemoryHolder::Make(queue_, size_t{40});
    EXPECT_EQ(plain->get_length(), 40u);
    EXPECT_EQ(flags_of(*plain), cl_mem_flags(CL_MEM_READ_WRITE));
}

// Channel buffers are only ever used by kernels, so they are device-only.
TEST_F(OpenClMemory, ChannelBuffersAreDeviceOnly) {
    ChannelsDesc desc;
    desc.width = 8;
    desc.height = 6;
    desc.scale = {{{1.f, 1.f}, {0.5f, 0.5f}, {1.f, 1.f}, {1.f, 1.f}}};
    // The third channel is switched off, which leaves a gap at index 2 while channel 3 keeps its
    // own index.
    const auto channels = ChannelsHolder::Make(queue_, desc, {true, true, false, true});
    for (unsigned i : {0u, 1u, 3u}) {
        SCOPED_TRACE(i);
        // This must be an ASSERT, since the next line dereferences the channel.
        ASSERT_TRUE(channels->get_channel(i));
        EXPECT_EQ(flags_of(*channels->get_channel(i)), cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS));
    }
    EXPECT_FALSE(channels->get_channel(2));
}

TEST_F(OpenClMemory, WrappedBuffersAreBorrowed) {
    // The raw buffer has to live in the same OpenCL context as the queue, or the queue could not
    // write or read it.
    Context context(queue_);
    cl_int code = CL_SUCCESS;
    cl_mem host_buffer = clCreateBuffer(context.get_context(), CL_MEM_READ_WRITE, 4096, nullptr, &code);
    ASSERT_EQ(code, CL_SUCCESS);
    std::vector<uint8_t> pattern(4096);
    // The values wrap at 256: byte 37 is 259, stored as 3. As 7 is odd, the pattern repeats only
    // after 256 bytes.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7);
    // The write blocks, so the pattern is in the buffer before a wrapper reads it.
    ASSERT_EQ(clEnqueueWriteBuffer(context.queue(), host_buffer, CL_TRUE, 0, pattern.size(), pattern.data(), 0, nullptr,
                                   nullptr),
              CL_SUCCESS);
    {
        // Both wrappers live in this inner scope, so they are gone before the reference count is
        // read below.
        auto wrapped = MemoryHolder::wrap_device_memory(queue_, host_buffer);
        EXPECT_EQ(wrapped->get_length(), 4096u);
        EXPECT_EQ(wrapped->get_memory(), host_buffer);
        // The backend-neutral form makes the same kind of wrapper.
        auto neutral = vorlance::MemoryHolder::Make(queue_, static_cast<const void*>(host_buffer));
        EXPECT_EQ(neutral->get_length(), 4096u);
        EXPECT_EQ(neutral->get_memory(), host_buffer);
        std::vector<uint8_t> read;
        EXPECT_EQ(neutral->get_bytes(read).code(), 0);
        EXPECT_EQ(read, pattern);
    }
    cl_uint references = 0;
    EXPECT_EQ(clGetMemObjectInfo(host_buffer, CL_MEM_REFERENCE_COUNT, sizeof references, &references, nullptr),
              CL_SUCCESS)
        << "the host's buffer outlives its wrapper";
    // The one reference left is that of clCreateBuffer. A wrapper that kept a reference of its own
    // would leave a higher count.
    EXPECT_EQ(references, 1u);
    clReleaseMemObject(host_buffer);

    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    auto image = TextureHolder::Make(queue_, desc);
    // An image is a cl_mem too, so the handle alone does not tell it from a buffer; the object's
    // type has to be asked for.
    EXPECT_EQ(error_of([&] { MemoryHolder::wrap_device_memory(queue_, image->get_memory()); }),
              "Device memory is not a memory object");
    EXPECT_EQ(error_of([&] { MemoryHolder::wrap_device_memory(queue_, nullptr); }),
              "Device memory could not bind with device handler object");
    EXPECT_EQ(error_of([&] { vorlance::MemoryHolder::Make(queue_, static_cast<const void*>(nullptr)); }),
              "Device memory could not bind with device handler object");
}

}  // namespace
}  // namespace vorlance::opencl
