// What reaches a kernel of either backend: every argument type in its device
// layout, flags as 32-bit 0 or 1, the stream-space record in the backend's
// form, and the refusals of a launch that binds too little, too much or the
// wrong thing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/StreamSpace.h"

namespace vorlance {
namespace {

// Makes a new Function on each call, for the named kernel of the probe library on the shared test
// queue.
std::shared_ptr<Function> probe(const char* name) {
    return std::make_shared<Function>(test::queue(), name, true, test::probe_library());
}

// Floats are compared as their exact bits, since the kernels write everything into a buffer of
// 32-bit words. 1.0f, for example, becomes 0x3F800000.
uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// The kernel echoes its arguments as 32-bit words in the order of their indices, whatever the
// order of binding. A wrong size or alignment of one type would shift or spoil the words that
// follow it.
TEST(Arguments, EveryTypeReachesTheDeviceInItsLayout) {
    // 40 words: 24 for the scalars and vectors, then 16 for the matrix.
    const auto out = test::words(test::queue(), 40);
    math::float4x4 m;
    // Each element gets its own value, so a transposed matrix would show. For i = 6 the element
    // m(2, 1) becomes 6.5, expected in word 24 + 6 = 30.
    for (unsigned i = 0; i < 16; ++i) m(i % 4, i / 4) = float(i) + 0.5f;  // storage order i
    auto bind_all = [&](bool flag) {
        // flag is captured by copy because it is a parameter of bind_all and is gone by the time
        // execute() calls the returned lambda. The buffer and the matrix are captured by reference
        // and outlive both launches.
        return [&, flag](CommandEncoder& e) {
            // Out of order, and index 3 twice: the second binding counts.
            e.set(math::float4x4(m), 12);
            e.set(2.0f, 3);
            e.set(math::int2{-5, 5}, 11);
            e.set(out, 0);
            e.set(uint32_t{7}, 1);
            e.set(-3, 2);
            e.set(2.5f, 3);
            e.set(flag, 4);
            e.set(math::float2{1.0f, 2.0f}, 5);
            e.set(math::float3{1.0f, 2.0f, 3.0f}, 6);
            e.set(math::float4{4.0f, 5.0f, 6.0f, 7.0f}, 7);
            e.set(math::int3{-1, 0, 9}, 8);
            e.set(math::uint3{10u, 11u, 12u}, 9);
            e.set(math::bool3{true, false, true}, 10);
            return CommandEncoder::Size{1, 1, 1};
        };
    };
    const auto echo = probe("probe_echo");
    echo->execute(bind_all(true));
    const auto w = test::read_words(out);
    // Word 2 is 2.5 and not 2.0, which shows that the later binding of index 3 replaced the
    // earlier one. Word 3 is the flag, words 19 to 21 are the bool3 with one full word per lane,
    // and the int2 of index 11 closes the head in words 22 and 23.
    const std::vector<uint32_t> expected_head = {7u,      uint32_t(-3), bits(2.5f), 1u,      bits(1),      bits(2),
                                                 bits(1), bits(2),      bits(3),    bits(4), bits(5),      bits(6),
                                                 bits(7), uint32_t(-1), 0u,         9u,      10u,          11u,
                                                 12u,     1u,           0u,         1u,      uint32_t(-5), 5u};
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 24), expected_head);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(w[24 + i], bits(float(i) + 0.5f)) << "matrix element " << i;

    // false binds a 32-bit 0 in the same place; every launch binds all its
    // arguments again, what an earlier launch set does not count.
    echo->execute(bind_all(false));
    EXPECT_EQ(test::read_words(out)[3], 0u);
}

TEST(Arguments, FlagsReachTheKernelAsFourByteZeroOrOne) {
    const auto out = test::words(test::queue(), 4);
    const auto flags = probe("probe_flags");
    math::bool3 lanes;
    // Lanes hold 32-bit values, so they can carry something other than 0 or 1. The binding has to
    // normalise them: 5 and 0xFFFFFFFF both arrive as 1, giving 1, 0, 1 after the plain flag's
    // word.
    lanes[0] = 5;  // any non-zero lane is true
    lanes[1] = 0;
    lanes[2] = 0xFFFFFFFFu;
    flags->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(out, 0);
        encoder.set(true, 1);
        encoder.set(lanes, 2);
        return {1, 1, 1};
    });
    EXPECT_EQ(test::read_words(out), (std::vector<uint32_t>{1, 1, 0, 1}));
}

// Fills fields spread across the record and has the kernel write them back one by one. The float
// values differ from each other, so a field read at a wrong offset would show up as another's
// value.
TEST(Arguments, StreamSpaceReachesTheKernelInTheBackendsForm) {
    StreamSpace space;
    space.type = VRLN_Camera;
    space.expandable = true;
    space.transform_func.is_identity = false;
    space.transform_func.cs_forward_matrix[1] = 0.25f;
    space.transform_func.cs_inverse_matrix[15] = 2.f;
    space.transform_func.cs_params.gamma.base = 2.4f;
    space.transform_func.cs_params.log.log2_base = 3.5f;
    space.transform_lut.forward = {1, 65, 4};
    space.transform_lut.inverse = {0, 33, 3};
    const auto out = test::words(test::queue(), 11);
    probe("probe_stream_space")->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(out, 0);
        encoder.set(space, 1);
        return {1, 1, 1};
    });
    // The last four words are the first two numbers of the forward LUT (1, 65) and the last two of
    // the inverse LUT (33, 3). The remaining number of each is not part of the check.
    EXPECT_EQ(test::read_words(out),
              (std::vector<uint32_t>{30, 1, 0, bits(0.25f), bits(2.f), bits(2.4f), bits(3.5f), 1, 65, 33, 3}));
}

TEST(Arguments, LaunchesThatBindTooLittleOrTooMuchAreRefusedBeforeTheyRun) {
    // The buffer starts out filled with 7, so a kernel that ran in spite of a refusal would leave
    // a trace.
    const auto out = test::words(test::queue(), 4, 7);
    const auto flags = probe("probe_flags");
    // probe_flags declares three parameters (out, flag, lanes). A gap, a
    // launch that stops short of the last parameter and bindings beyond it are
    // all refused before anything runs.
    const std::string beyond = test::is_cuda()
                                   ? "Argument 3 of kernel probe_flags is not declared: the kernel takes 3 arguments"
                                   : "Unable to pass to kernel probe_flags bytes at index: 3, error code: -49";
    struct Case {
        const char* name;
        // The indices to bind, in this order; the loop below chooses a value for each.
        std::vector<int> bound;
        std::string error;
    };
    const Case cases[] = {
        {"gap", {0, 2}, "Argument 1 of kernel probe_flags is not set"},
        {"last missing", {0, 1}, "Argument 2 of kernel probe_flags is not set"},
        {"nothing", {}, "Argument 0 of kernel probe_flags is not set"},
        {"one extra", {0, 1, 2, 3}, beyond},
        {"negative", {-1}, "Unable to bind argument -1 of kernel probe_flags: the index is negative"},
    };
    // All cases share one Function, so they also show that a refused launch leaves no bindings
    // behind: "nothing" expects argument 0 to be missing although the cases before it had bound
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::error_of([&] {
                      flags->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                          for (int index : c.bound) {
                              // Each declared parameter gets a value of its proper size, so the
                              // index is the only thing wrong with a launch. The undeclared
                              // indices 3 and -1 take the 32-bit branch.
                              if (index == 0) {
                                  encoder.set(out, 0);
                              } else if (index == 2) {
                                  encoder.set(math::uint3{1, 2, 3}, 2);
                              } else {
                                  encoder.set(uint32_t{1}, index);
                              }
                          }
                          return {1, 1, 1};
                      });
                  }),
                  c.error);
        EXPECT_EQ(test::read_words(out), (std::vector<uint32_t>{7, 7, 7, 7}));
    }

    // An empty buffer holder binds nothing, so its index stays unbound.
    EXPECT_EQ(test::error_of([&] {
                  // Arguments 1 and 2 are bound properly, which leaves the empty holder as the one
                  // possible cause of the error.
                  flags->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                      encoder.set(std::shared_ptr<MemoryHolder>(), 0);
                      encoder.set(uint32_t{1}, 1);
                      encoder.set(math::uint3{1, 2, 3}, 2);
                      return {1, 1, 1};
                  });
              }),
              "Argument 0 of kernel probe_flags is not set");
}

// Each launch binds a single bad argument and leaves the other one unset. The expected message
// names the bad binding and not the unset argument, so the refusal comes from set() itself, before
// the check for completeness.
TEST(Arguments, MissingBytesAndTexturesAreRefusedAtOnce) {
    const auto extent = probe("probe_extent");
    const std::string no_texture = test::is_cuda()
                                       ? "Unable to bind argument 0 of kernel probe_extent: no texture"
                                       : "Unable to pass to kernel probe_extent the memory object at index: 0";
    const std::string no_bytes = test::is_cuda()
                                     ? "Unable to bind argument 1 of kernel probe_extent: no bytes given"
                                     : "Unable to pass to kernel probe_extent the memory object at index: 1";
    EXPECT_EQ(test::error_of([&] {
                  extent->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                      encoder.set(std::shared_ptr<TextureHolder>(), 0);
                      return {1, 1, 1};
                  });
              }),
              no_texture);
    EXPECT_EQ(test::error_of([&] {
                  extent->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                      // A null pointer with a size of 8 bytes, at index 1. Argument 0 is left
                      // unbound here, yet the error has to name argument 1.
                      encoder.set(nullptr, 8, 1);
                      return {1, 1, 1};
                  });
              }),
              no_bytes);
}

// A value of another size than its parameter is refused as it is bound: the
// CUDA driver tells every parameter's size, OpenCL's kernel argument
// information every type's.
TEST(Arguments, ValuesOfTheWrongSizeAreRefused) {
    const auto out = test::words(test::queue(), 4, 7);
    const auto flags = probe("probe_flags");
    const std::string wrong =
        test::is_cuda() ? "Unable to bind argument 1 of kernel probe_flags: the parameter takes 4 bytes, not 8"
                        : "Unable to pass to kernel probe_flags bytes at index: 1, error code: -51";
    EXPECT_EQ(test::error_of([&] {
                  flags->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                      encoder.set(out, 0);
                      // A float2 has 8 bytes where the flag parameter takes 4. The other two
                      // arguments are right, so only this one can cause the refusal.
                      encoder.set(math::float2{1.f, 2.f}, 1);
                      encoder.set(math::uint3{1, 2, 3}, 2);
                      return {1, 1, 1};
                  });
              }),
              wrong);
    // The 7s are still in place, so the kernel did not run with the arguments that were bound
    // correctly.
    EXPECT_EQ(test::read_words(out), (std::vector<uint32_t>{7, 7, 7, 7}));
}

}  // namespace
}  // namespace vorlance
