// The object model on either backend: binding order and launch size of
// Kernel::process, the virtual steps of process(source, destination),
// make_texture, empty extents and the argument checks of a launch.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance {
namespace {

const void* make_queue() {
    return test::queue();
}

std::string probe_module_path() {
    return test::probe_library();
}

using Words = std::shared_ptr<MemoryHolder>;

// The work items a launch of that extent covers along x and y.
std::vector<uint32_t> covered(const Function& function, size_t width, size_t height) {
    const auto size = function.ask_compute_size(width, height, 1);
    if (test::is_cuda()) {
        return {static_cast<uint32_t>(size.grid.width * size.block.width),
                static_cast<uint32_t>(size.grid.height * size.block.height)};
    }
    return {static_cast<uint32_t>(size.grid.width), static_cast<uint32_t>(size.grid.height)};
}

std::shared_ptr<TextureHolder> texture(const void* queue, size_t width, size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(queue, desc);
}

// A plain kernel of the probe module whose setup binds the output words at `index`.
std::shared_ptr<Kernel> probe(const void* queue, const char* name, const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination, const Words& out, int index) {
    auto kernel = std::make_shared<Kernel>(queue, name, source, destination, true, probe_module_path());
    kernel->setup_handler = [out, index](CommandEncoder& encoder) {
        encoder.set(out, index);
        return CommandEncoder::Size{};
    };
    return kernel;
}

TEST(KernelLaunch, TexturesAreBoundFirstAndGiveTheLaunchSize) {
    const void* queue = make_queue();
    const Words out = test::words(queue, 6);
    const auto small = texture(queue, 8, 4);
    const auto wide = texture(queue, 72, 10);
    const auto frame = texture(queue, 40, 20);

    // Only a destination: argument 0, launched over its size (in whole blocks).
    auto extent = probe(queue, "probe_extent", nullptr, frame, out, 1);
    extent->process();
    auto words = test::read_words(out);
    auto launched = covered(*extent, 40, 20);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 5),
              (std::vector<uint32_t>{launched[0], launched[1], 1, 40, 20}));

    // Only a source: argument 0 as well, launched over the source's size.
    probe(queue, "probe_extent", wide, nullptr, out, 1)->process();
    words = test::read_words(out);
    launched = covered(*extent, 72, 10);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 5),
              (std::vector<uint32_t>{launched[0], launched[1], 1, 72, 10}));

    // Both: source 0, destination 1, the destination's size.
    auto pair = probe(queue, "probe_pair", small, frame, out, 2);
    pair->process();
    launched = covered(*pair, 40, 20);
    EXPECT_EQ(test::read_words(out), (std::vector<uint32_t>{8, 4, 40, 20, launched[0], launched[1]}));
}

TEST(KernelLaunch, KernelWithoutTexturesNeedsItsOwnSize) {
    const void* queue = make_queue();
    const Words out = test::words(queue, 40, 0);
    auto plain = std::make_shared<Kernel>(queue, "probe_fill", nullptr, nullptr, true, probe_module_path());
    plain->setup_handler = [&](CommandEncoder& encoder) {
        encoder.set(out, 0);
        encoder.set(uint32_t{40}, 1);
        encoder.set(1.f, 2);
        return CommandEncoder::Size{};
    };
    try {
        plain->process();
        FAIL() << "a kernel without textures launched without a size";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "get_encoder_size must be defined for kernel: probe_fill");
    }
    EXPECT_EQ(test::read_words(out), std::vector<uint32_t>(40, 0));

    struct Filler : Kernel {
        using Kernel::Kernel;
        CommandEncoder::Size get_encoder_size() const override { return {40, 1, 1}; }
    };
    auto filler = std::make_shared<Filler>(queue, "probe_fill", nullptr, nullptr, true, probe_module_path());
    filler->setup_handler = plain->setup_handler;
    filler->process();
    EXPECT_EQ(test::read_floats(out), std::vector<float>(40, 1.f));
}

TEST(KernelLaunch, ProcessWithTexturesGoesThroughTheVirtualSetters) {
    const void* queue = make_queue();
    const Words out = test::words(queue, 6);
    const auto source = texture(queue, 8, 4);
    const auto given = texture(queue, 16, 16);
    const auto substitute = texture(queue, 24, 2);

    struct Redirecting : Kernel {
        using Kernel::Kernel;
        std::shared_ptr<TextureHolder> substitute;
        int calls = 0;
        void set_destination(const std::shared_ptr<TextureHolder>&) override {
            ++calls;
            Kernel::set_destination(substitute);
        }
    };
    auto kernel = std::make_shared<Redirecting>(queue, "probe_pair", nullptr, nullptr, true, probe_module_path());
    kernel->substitute = substitute;
    kernel->setup_handler = [&](CommandEncoder& encoder) {
        encoder.set(out, 2);
        return CommandEncoder::Size{};
    };
    kernel->process(source, given);
    EXPECT_EQ(kernel->calls, 1);
    EXPECT_EQ(kernel->get_source(), source);
    const auto launched = covered(*kernel, 24, 2);
    EXPECT_EQ(test::read_words(out), (std::vector<uint32_t>{8, 4, 24, 2, launched[0], launched[1]}));
}

// Textures take the first indices, so a kernel given fewer textures than it
// declares, and no setup that binds the rest, is short of arguments at the end.
TEST(KernelLaunch, KernelShortOfItsDeclaredArgumentsIsRefusedBeforeItRuns) {
    const void* queue = make_queue();
    const auto source = texture(queue, 8, 4);
    TextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    const std::vector<float> before(8 * 4 * 4, 0.5f);
    const auto frame = TextureHolder::Make(queue, desc, before.data());
    auto contents = [&] {
        std::vector<float> texels;
        EXPECT_EQ(frame->get_bytes(texels).code(), 0);
        return texels;
    };
    ASSERT_EQ(contents(), before);

    try {
        std::make_shared<PassKernel>(queue, nullptr, frame, true, std::string())->process();
        FAIL() << "the pass ran without a source";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Argument 1 of kernel kernel_vorlance_pass is not set");
    }
    try {
        std::make_shared<Kernel>(queue, "probe_pair", source, frame, true, probe_module_path())->process();
        FAIL() << "probe_pair ran without its output";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Argument 2 of kernel probe_pair is not set");
    }
    EXPECT_EQ(contents(), before);
}

TEST(KernelLaunch, MaskIsKeptButNeverBound) {
    const void* queue = make_queue();
    const Words out = test::words(queue, 6);
    const auto frame = texture(queue, 40, 20);
    auto kernel = probe(queue, "probe_extent", nullptr, frame, out, 1);
    const auto mask = texture(queue, 2, 2);
    kernel->set_mask(mask);
    EXPECT_EQ(kernel->get_mask(), mask);
    kernel->process();
    EXPECT_EQ(test::read_words(out)[3], 40u);
}

TEST(CommandTextures, MakeTextureTakesItsTypeFromTheSizesAndItsFormatFromTheDefaults) {
    auto command = std::make_shared<Command>(make_queue(), false);
    struct Case {
        size_t w, h, d;
        TextureDesc::Type type;
    };
    const Case cases[] = {
        {1, 1, 1, TextureDesc::i1d},
        {8, 8, 1, TextureDesc::i2d},
        {8, 8, 2, TextureDesc::i3d},
        {8, 1, 0, TextureDesc::i1d},
    };
    for (const Case& c : cases) {
        const auto made = command->make_texture(c.w, c.h, c.d);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->get_type(), c.type) << c.w << "x" << c.h << "x" << c.d;
        EXPECT_EQ(made->get_pixel_format(), TextureDesc::rgba32float);
        EXPECT_EQ(made->get_channels(), 4u);
        EXPECT_EQ(made->get_desc().mem_flags, 1);
    }
    // A zero depth is a 1D texture of one slice, so its length covers what it stores.
    EXPECT_EQ(command->make_texture(8, 1, 0)->get_length(), 8u * 16u);

    texture_pixel_format_defaults[TextureDesc::i3d] = TextureDesc::rgba16float;
    EXPECT_EQ(command->make_texture(4, 4, 4)->get_pixel_format(), TextureDesc::rgba16float);
    EXPECT_EQ(command->make_texture(4, 4, 1)->get_pixel_format(), TextureDesc::rgba32float);
    texture_pixel_format_defaults[TextureDesc::i3d] = TextureDesc::rgba32float;
}

TEST(CommandTextures, MaximumSizesComeFromTheDevice) {
    auto command = std::make_shared<Command>(make_queue(), false);
    const auto one = command->get_max_texture_size(TextureDesc::i1d);
    const auto two = command->get_max_texture_size(TextureDesc::i2d);
    const auto three = command->get_max_texture_size(TextureDesc::i3d);
    EXPECT_EQ(one.depth, 1u);
    EXPECT_EQ(two.depth, 1u);
    EXPECT_GE(two.width, 8192u);
    EXPECT_GE(two.height, 8192u);
    EXPECT_GE(three.width, 2048u);
    EXPECT_GE(three.depth, 2048u);
}

// A zero width, height or depth launches nothing, as on the OpenCL backend,
// instead of handing the driver a grid it refuses; the arguments are checked
// all the same.
TEST(FunctionLaunch, EmptyExtentLaunchesNothingButItsArgumentsAreChecked) {
    const void* queue = make_queue();
    const Words out = test::words(queue, 4, 7);
    auto function = std::make_shared<Function>(queue, "probe_fill", true, probe_module_path());
    const CommandEncoder::Size extents[] = {{0, 1, 1}, {4, 0, 1}, {4, 1, 0}, {0, 0, 0}};
    for (const auto& extent : extents) {
        SCOPED_TRACE(std::to_string(extent.width) + " x " + std::to_string(extent.height) + " x " +
                     std::to_string(extent.depth));
        EXPECT_NO_THROW(function->execute([&](CommandEncoder& encoder) {
            encoder.set(out, 0);
            encoder.set(uint32_t{4}, 1);
            encoder.set(3.f, 2);
            return extent;
        }));
        EXPECT_EQ(test::read_words(out), (std::vector<uint32_t>{7, 7, 7, 7}));
        try {
            function->execute([&](CommandEncoder& encoder) {
                encoder.set(out, 0);
                encoder.set(3.f, 2);
                return extent;
            });
            ADD_FAILURE() << "the launch was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Argument 1 of kernel probe_fill is not set");
        }
    }
    // The same function still launches over a real extent.
    function->execute([&](CommandEncoder& encoder) {
        encoder.set(out, 0);
        encoder.set(uint32_t{4}, 1);
        encoder.set(3.f, 2);
        return CommandEncoder::Size{4, 1, 1};
    });
    EXPECT_EQ(test::read_floats(out), std::vector<float>(4, 3.f));
}

// A function made on one queue finds on another queue of the same context its
// own kernel, and a name the program does not hold fails every construction.
TEST(FunctionLaunch, MissingKernelsFailWithTheirName) {
    const std::string error =
        test::error_of([] { Function(test::queue(), "probe_missing", true, test::probe_library()); });
    EXPECT_NE(error.find("probe_missing"), std::string::npos) << error;
    EXPECT_EQ(test::error_of([] { Function(test::queue(), "probe_missing", true, test::probe_library()); }), error)
        << "a failure is not cached";
}

// Render threads, each on a queue of its own, make and launch the functions of
// one program at once: the process-wide kernel and program caches hand every
// thread the kernel of its queue, and every launch writes its own values.
TEST(FunctionLaunch, ThreadsOnQueuesOfTheirOwnMakeAndLaunchAtOnce) {
    constexpr int threads = 4;
    constexpr int launches = 8;
    std::vector<const void*> queues;
    for (int t = 0; t < threads; ++t) queues.push_back(test::fresh_queue());
    std::vector<std::vector<float>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const void* queue = queues[static_cast<size_t>(t)];
            const Words out = test::words(queue, 4, 0);
            for (int i = 0; i < launches; ++i) {
                Function function(queue, "probe_fill", true, probe_module_path());
                function.execute([&](CommandEncoder& encoder) {
                    encoder.set(out, 0);
                    encoder.set(uint32_t{4}, 1);
                    encoder.set(static_cast<float>(100 * t + i), 2);
                    return CommandEncoder::Size{4, 1, 1};
                });
            }
            results[static_cast<size_t>(t)] = test::read_floats(out);
        });
    }
    for (auto& worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(results[static_cast<size_t>(t)], std::vector<float>(4, static_cast<float>(100 * t + launches - 1)))
            << "thread " << t;
    }
}

}  // namespace
}  // namespace vorlance
