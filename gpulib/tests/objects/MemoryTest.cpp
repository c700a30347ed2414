// Device buffers of either backend: uploads at creation, read-backs into
// buffers of every length, the handle a kernel argument receives, the zero
// length, and a buffer wrapped over another's memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/MemoryHolder.h"

namespace vorlance {
namespace {

TEST(Memory, UploadsAtCreationAndReadsBackIntoBuffersOfEveryLength) {
    std::vector<uint8_t> data(256);
    std::iota(data.begin(), data.end(), uint8_t{1});
    const auto buffer = MemoryHolder::Make(test::queue(), data.data(), data.size());
    ASSERT_EQ(buffer->get_length(), 256u);
    EXPECT_EQ(buffer->shared_from_this(), buffer);

    std::vector<uint8_t> exact(256, 0);
    EXPECT_EQ(buffer->get_bytes(exact.data(), exact.size()).code(), 0);
    EXPECT_EQ(exact, data);

    // A larger buffer receives exactly the holder's bytes; the rest stays.
    std::vector<uint8_t> larger(300, 0xEE);
    EXPECT_EQ(buffer->get_bytes(larger.data(), larger.size()).code(), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), larger.begin()));
    EXPECT_EQ(std::count(larger.begin() + 256, larger.end(), 0xEE), 44);

    // A short or missing target is refused and nothing is written.
    std::vector<uint8_t> shorter(255, 0xAB);
    const Error refused = buffer->get_bytes(shorter.data(), shorter.size());
    EXPECT_EQ(refused.code(), 603);
    EXPECT_EQ(refused.message(), "Buffer length not enough to copy memory object");
    EXPECT_EQ(shorter, std::vector<uint8_t>(255, 0xAB));
    EXPECT_EQ(buffer->get_bytes(nullptr, 256).code(), 603);

    // The vector form sizes the vector to the holder, from empty or from larger.
    for (size_t start : {size_t{0}, size_t{4000}}) {
        std::vector<uint8_t> vector(start, 0x55);
        EXPECT_EQ(buffer->get_bytes(vector).code(), 0);
        EXPECT_EQ(vector, data);
    }
}

// The encoder binds get_pointer(): the address of the holder's device handle
// (a device pointer, a cl_mem), which the launch copies into the argument.
TEST(Memory, PointerHoldsTheDeviceHandle) {
    const auto buffer = MemoryHolder::Make(test::queue(), size_t{16});
    ASSERT_NE(buffer->get_memory(), nullptr);
    const void* pointer = buffer->get_pointer();
    ASSERT_NE(pointer, nullptr);
    const void* handle = nullptr;
    std::memcpy(&handle, pointer, sizeof handle);
    EXPECT_EQ(handle, buffer->get_memory());
}

TEST(Memory, ZeroLengthIsRefused) {
    for (const void* data : {static_cast<const void*>(nullptr), static_cast<const void*>("x")}) {
        EXPECT_EQ(test::error_of([&] { (void)MemoryHolder::Make(test::queue(), data, 0); }),
                  "Device memory could not be allocated with size: 0");
    }
    EXPECT_EQ(test::error_of([] { (void)MemoryHolder::Make(test::queue(), size_t{0}); }),
              "Device memory could not be allocated with size: 0");
}

// A host application's device buffer, here one the library made: the wrapper
// reads what it holds, and the buffer outlives the wrapper.
TEST(Memory, WrappedBufferReadsTheMemoryItIsGiven) {
    std::vector<uint8_t> pattern(4096);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
    const auto owner = MemoryHolder::Make(test::queue(), pattern.data(), pattern.size());
    {
        const auto wrapped = MemoryHolder::Make(test::queue(), owner->get_memory());
        EXPECT_EQ(wrapped->get_length(), pattern.size());
        EXPECT_EQ(wrapped->get_memory(), owner->get_memory());
        std::vector<uint8_t> read;
        EXPECT_EQ(wrapped->get_bytes(read).code(), 0);
        EXPECT_EQ(read, pattern);
    }
    std::vector<uint8_t> after;
    EXPECT_EQ(owner->get_bytes(after).code(), 0);
    EXPECT_EQ(after, pattern);
    EXPECT_THROW((void)MemoryHolder::Make(test::queue(), static_cast<const void*>(nullptr)), std::runtime_error);
}

}  // namespace
}  // namespace vorlance
