// Device buffers of the CUDA backend over the stand-in.

#include <gtest/gtest.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/Memory.h"
#include "vorlance_standin/config.h"

namespace {

using vorlance::MemoryHolder;

// Gives each test one simulated device and a cache of its own. The tests compare
// allocated_bytes(0) with absolute numbers, so whatever a test allocates must be freed before it
// expects 0 again.
class CudaMemory : public ::testing::Test {
protected:
    void SetUp() override {
        vorlance_standin::DeviceConfig config;
        // 1 << 20 is 1,048,576 bytes. The failed allocation test asks for twice that, so raising
        // this limit to 2 MiB or more would let its allocation succeed.
        config.total_memory = size_t{1} << 20;
        // The devices have to be configured before the cache is made, since the cache takes its
        // queues from them.
        vorlance_standin::configure_devices({config});
        cache_ = std::make_unique<vorlance::gpu_device_cache>();
        queue_ = cache_->get_command_queue(0);
        ASSERT_NE(queue_, nullptr);
    }

    // Stays null when no context is current or the query fails, so tests can compare the value
    // before and after a call to see that the context stack was left balanced.
    static CUcontext current_context() {
        CUcontext context = nullptr;
        (void)cuCtxGetCurrent(&context);
        return context;
    }

    // Owns the queue behind queue_, which is valid only while the cache lives. Holders made inside
    // a test body are destroyed before this member.
    std::unique_ptr<vorlance::gpu_device_cache> cache_;
    const void* queue_ = nullptr;
};

// A holder over no memory answers as one: nothing to read, no handle to bind.
TEST_F(CudaMemory, HolderOverNoMemoryHasNothingToGive) {
    // The length is 16 although the pointer is null, so the read below fails because of the
    // pointer and not because there is nothing to copy.
    const auto empty = std::make_shared<vorlance::cuda::MemoryHolder>(queue_, CUdeviceptr{0}, size_t{16});
    std::vector<uint8_t> target(16);
    const vorlance::Error null = empty->get_bytes(target.data(), target.size());
    EXPECT_EQ(null.code(), 603);
    EXPECT_EQ(null.message(), "Memory object is null");
    EXPECT_EQ(empty->get_pointer(), nullptr);
    EXPECT_EQ(empty->get_memory(), nullptr);
}

TEST_F(CudaMemory, FailedAllocationNamesTheCallAndKeepsNothing) {
    const CUcontext before = current_context();
    try {
        (void)MemoryHolder::Make(queue_, size_t{2} << 20);
        FAIL() << "an allocation beyond the device memory succeeded";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // rfind with position 0 matches only at the start of the text. The check stops at the
        // colon, so what follows it may change freely.
        EXPECT_EQ(text.rfind("CUDA error at src/platforms/cuda/Memory:", 0), 0u) << text;
        // The message quotes the source expression of the failed call, so renaming memobj_ or
        // length_ there changes this text too.
        EXPECT_NE(text.find(" 2(cudaErrorMemoryAllocation), kernel: ; : cudaMalloc((void**)&memobj_, length_)"),
                  std::string::npos)
            << text;
    }
    // The failure is thrown out of Make, yet any context pushed on the way must have been popped
    // again.
    EXPECT_EQ(current_context(), before);
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), 0u);
}

TEST_F(CudaMemory, OwnedMemoryIsFreedAndForeignMemoryIsLeftAlone) {
    { const auto owned = MemoryHolder::Make(queue_, 256); }
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), 0u);

    void* foreign = nullptr;
    ASSERT_EQ(cudaMalloc(&foreign, 32), cudaSuccess);
    const std::vector<uint8_t> pattern(32, 0x3C);
    ASSERT_EQ(cudaMemcpy(foreign, pattern.data(), pattern.size(), cudaMemcpyHostToDevice), cudaSuccess);
    {
        // Wrapping a pointer with an explicit length takes no ownership: when this scope ends, the
        // 32 bytes must still be allocated and unchanged.
        const auto wrapped =
            std::make_shared<vorlance::cuda::MemoryHolder>(queue_, reinterpret_cast<CUdeviceptr>(foreign), 32);
        EXPECT_FALSE(wrapped->owns_memory());
        std::vector<uint8_t> read;
        EXPECT_EQ(wrapped->get_bytes(read).code(), 0);
        EXPECT_EQ(read, pattern);
    }
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), 32u);
    std::vector<uint8_t> after(32);
    EXPECT_EQ(cudaMemcpy(after.data(), foreign, after.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(after, pattern);
    EXPECT_EQ(cudaFree(foreign), cudaSuccess);
}

// CUDA has no device memory that the host cannot copy from: a device-only
// buffer (flags 8, the channel buffers) is allocated as a read-write one, with
// or without initial data.
TEST_F(CudaMemory, DeviceOnlyFlagAllocatesAsReadWrite) {
    std::vector<uint8_t> data(48);
    // Fills the buffer with 9 to 56, so a shifted or partial copy would not compare equal.
    std::iota(data.begin(), data.end(), uint8_t{9});
    for (int flags : {vorlance::memory_read_write, vorlance::memory_device_only}) {
        for (const bool with_data : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << (with_data ? " with data" : " without data"));
            const auto holder = MemoryHolder::Make(queue_, with_data ? data.data() : nullptr, data.size(), flags);
            EXPECT_EQ(holder->get_length(), data.size());
            // Holds in each of the four rounds only because the previous round's holder was freed
            // at the end of its iteration; otherwise the second round would count 96 bytes.
            EXPECT_EQ(vorlance_standin::allocated_bytes(0), data.size());
            std::vector<uint8_t> read;
            const vorlance::Error e = holder->get_bytes(read);
            EXPECT_EQ(e.code(), 0) << e.message();
            EXPECT_EQ(read.size(), data.size());
            // Without initial data only the size is checked, as the contents of new device memory
            // are unspecified.
            if (with_data) {
                EXPECT_EQ(read, data);
            }
        }
    }
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), 0u);
}

// The wrapping form over a host application's device buffer: it reaches from
// the pointer to the end of the allocation, reads what the host wrote and
// never frees it. A pointer in no allocation is refused with the driver call.
TEST_F(CudaMemory, WrapsAHostsDeviceBufferWithoutOwningIt) {
    const vorlance::cuda::Context context(queue_);
    void* host_buffer = nullptr;
    std::vector<uint8_t> pattern(64);
    std::iota(pattern.begin(), pattern.end(), uint8_t{100});
    {
        // Makes the queue's context current so that the buffer is allocated there. The scope
        // closes before the context is recorded below, so that value is the caller's own.
        vorlance::cuda::CurrentContext current(context);
        ASSERT_EQ(cudaMalloc(&host_buffer, pattern.size()), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(host_buffer, pattern.data(), pattern.size(), cudaMemcpyHostToDevice), cudaSuccess);
    }
    const CUcontext before = current_context();
    // The lengths expected are 64, 48 and 1: offset 63 is the last byte that still lies inside the
    // allocation.
    for (const size_t offset : {size_t{0}, size_t{16}, size_t{63}}) {
        SCOPED_TRACE(offset);
        const void* start = static_cast<const uint8_t*>(host_buffer) + offset;
        const auto wrapped = MemoryHolder::Make(queue_, start);
        EXPECT_EQ(wrapped->get_length(), pattern.size() - offset);
        EXPECT_EQ(wrapped->get_memory(), start);
        EXPECT_FALSE(std::dynamic_pointer_cast<vorlance::cuda::MemoryHolder>(wrapped)->owns_memory());
        std::vector<uint8_t> read;
        EXPECT_EQ(wrapped->get_bytes(read).code(), 0);
        EXPECT_EQ(read, std::vector<uint8_t>(pattern.begin() + static_cast<std::ptrdiff_t>(offset), pattern.end()));
    }
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), pattern.size()) << "the host's buffer outlives its wrappers";
    EXPECT_EQ(current_context(), before);

    const uint8_t host_memory[8] = {};
    // The second pointer is base + 64, the first address past the buffer, which shows that the end
    // of the range is exclusive. The third is ordinary host memory.
    const void* outside[] = {nullptr, static_cast<const uint8_t*>(host_buffer) + pattern.size(), host_memory};
    for (const void* pointer : outside) {
        SCOPED_TRACE(pointer);
        try {
            (void)MemoryHolder::Make(queue_, pointer);
            ADD_FAILURE() << "memory outside every allocation was wrapped";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("CUDA error at src/platforms/cuda/Memory:", 0), 0u) << text;
            EXPECT_NE(text.find("; : cuMemGetAddressRange(&base, &size, memory)"), std::string::npos) << text;
        }
        EXPECT_EQ(current_context(), before);
    }

    std::vector<uint8_t> after(pattern.size());
    // Stays current to the end of the test, covering both the copy and the free of the host's
    // buffer.
    vorlance::cuda::CurrentContext current(context);
    EXPECT_EQ(cudaMemcpy(after.data(), host_buffer, after.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(after, pattern);
    EXPECT_EQ(cudaFree(host_buffer), cudaSuccess);
}

}  // namespace
