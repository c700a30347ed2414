// The embedded program text: whole, hashed as it is, and every kernel entry
// point of the kernel sources present in the program PoCL builds from it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "OpenClTestSupport.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/opencl/ProgramSource.h"

namespace vorlance::opencl {
namespace {

TEST(OpenClEmbeddedProgram, TextIsWholeAndHashedAsItIs) {
    std::string text = "stale";
    const uint64_t hash = get_embedded_opencl_source(text);
    ASSERT_GT(text.size(), 1000u);
    EXPECT_EQ(hash, fnv1a64(text));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find("#include \"clut_kernels\""), std::string::npos) << "includes are joined in place";
}

TEST(OpenClEmbeddedProgram, EveryEntryPointBuildsOnPocl) {
    std::string text;
    get_embedded_opencl_source(text);
    // Entry points as the kernel sources declare them (the joined text keeps
    // the macro, VRLN_KERNEL, in front of each); macro-made ones are listed by name.
    std::set<std::string> declared;
    const std::regex entry(R"(VRLN_KERNEL\s+void\s+(kernel_\w+|\w+_kernel)\s*\()");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
        declared.insert((*it)[1]);
    }
    const std::regex made(R"(VRLN_(LUT_CONVERT_\dD|RESAMPLE_KERNEL|RESIZE_KERNEL)\((kernel_\w+),)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), made); it != std::sregex_iterator(); ++it) {
        declared.insert((*it)[2]);
    }
    ASSERT_TRUE(declared.count("kernel_vorlance_pass"));
    ASSERT_TRUE(declared.count("kernel_resample3DLut_to_3DLut"));
    ASSERT_TRUE(declared.count("kernel_bicubic"));
    ASSERT_TRUE(declared.count("kernel_lanczos"));

    const void* queue = test::queue();
    for (const std::string& name : declared) {
        EXPECT_NO_THROW(vorlance::Function(queue, name, true, "")) << name;
    }
}

TEST(OpenClEmbeddedProgram, PassKernelCopiesAndResizes) {
    const void* queue = test::queue();
    std::vector<float> data(100 * 50 * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = float(i % 251) / 250.0f;
    TextureDesc desc;
    desc.width = 100;
    desc.height = 50;
    auto source = TextureHolder::Make(queue, desc, data.data());
    auto same = TextureHolder::Make(queue, desc);
    std::make_shared<PassKernel>(queue, source, same, true, "")->process();
    std::vector<float> copied;
    ASSERT_FALSE(same->get_bytes(copied));
    EXPECT_EQ(copied, data);

    desc.width = 200;
    desc.height = 100;
    auto larger = TextureHolder::Make(queue, desc);
    std::make_shared<PassKernel>(queue, source, larger, true, "")->process();
    std::vector<float> resized;
    ASSERT_FALSE(larger->get_bytes(resized));
    // The corners of the destination map onto the corners of the source
    // (within the bilinear read's fixed 0.1 texel shift towards the origin).
    auto texel = [](const std::vector<float>& v, size_t w, size_t x, size_t y) { return &v[(y * w + x) * 4]; };
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(texel(resized, 200, 0, 0)[c], texel(data, 100, 0, 0)[c], 1e-6f);
    }
}

}  // namespace
}  // namespace vorlance::opencl
