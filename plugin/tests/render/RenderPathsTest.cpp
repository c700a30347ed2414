// Every render path of both staged builds through the test host: the smart
// render on the CPU and on the host's GPU buffers, the legacy render of both
// hosts, the second host's GPU filter. A look with every tool off and the
// output blend at zero gives the input back within each depth's precision,
// so what a path does with the host's pixels shows in the output world.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModuleHost.h"
#include "UserProfiles.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/testhost/Host.h"
#include "vorlance_standin/config.h"

namespace vorlance::plugin {
namespace {

using testhost::GpuDevice;
using testhost::GpuFilterInstance;
using testhost::GpuFramework;
using testhost::Host;
using testhost::ParamArray;
using testhost::PixelLayout;
using testhost::SmartRenderCall;
using testhost::SuiteMode;
using testhost::World;
using testhost::WorldShape;
using testing::load_module;

struct Build {
    const char* name;
    const char* path;
    GpuFramework framework;
    GpuFramework other;
};

const Build builds[] = {{"opencl", VORLANCE_TAVREL_OPENCL, GpuFramework::opencl, GpuFramework::cuda},
                        {"cuda", VORLANCE_TAVREL_CUDA, GpuFramework::cuda, GpuFramework::opencl}};

// Each build runs in a process of its own (one test per build), as a host
// loads one of them.
class RenderPaths : public ::testing::TestWithParam<Build> {};
class GpuFilter : public ::testing::TestWithParam<Build> {};

std::string build_name(const ::testing::TestParamInfo<Build>& info) {
    return info.param.name;
}

std::shared_ptr<GpuDevice> device_of(GpuFramework framework) {
    auto device = GpuDevice::Make(framework);
    if (!device) throw std::runtime_error(device.error().message());
    return *device;
}

// Every tool, overlay and the output blend off: the frame comes back.
void make_identity(ParamArray& params) {
    for (const int32_t index :
         {param::defringe_enabled, param::film_enable, param::developer_enabled, param::compression_enabled,
          param::expand_enabled, param::print_enable, param::color_head_enable, param::grain_enable,
          param::halation_enabled, param::bloom_enabled, param::damage_enabled, param::breath_enabled,
          param::weave_enabled, param::overscan_enabled, param::vignette_enable, param::false_colors,
          param::clipping_indication})
        params.set_checkbox(size_t(index), false);
    params.set_float(param::total_impact, 0.0);
}

// Tools whose result changes from frame to frame (grain, damage, breath,
// weave, the gate's frame choice) off; the rest of the default look on.
void make_steady_look(ParamArray& params) {
    for (const int32_t index : {param::grain_enable, param::damage_enabled, param::breath_enabled, param::weave_enabled,
                                param::overscan_enabled})
        params.set_checkbox(size_t(index), false);
}

// A picture with every channel varying, inside each layout's range.
void fill(World& world) {
    const bool vuya = world.layout() == PixelLayout::vuya8 || world.layout() == PixelLayout::vuya32f;
    const double white = world.layout() == PixelLayout::argb16       ? 32768
                         : testhost::is_float_layout(world.layout()) ? 1
                                                                     : 255;
    for (int32_t y = 0; y < world.height(); ++y) {
        for (int32_t x = 0; x < world.width(); ++x) {
            const double u = double(x) / world.width();
            const double v = double(y) / world.height();
            std::array<double, 4> c = {0.2 + 0.6 * u, 0.8 - 0.5 * v, 0.3 + 0.4 * u * v, 1.0};
            // Small chroma (around the 8-bit offset, around 0 in floats) so
            // that the colour stays inside the RGB cube; opaque alpha last.
            const double chroma_zero = world.layout() == PixelLayout::vuya8 ? 0.5 : 0.0;
            if (vuya) c = {chroma_zero - 0.05 + 0.1 * u, chroma_zero + 0.05 - 0.1 * v, 0.2 + 0.6 * u, 1.0};
            const bool alpha_first = world.layout() == PixelLayout::argb8 || world.layout() == PixelLayout::argb16 ||
                                     world.layout() == PixelLayout::argb32f;
            if (alpha_first) c = {1.0, c[0], c[1], c[2]};
            for (double& channel : c) channel *= white;
            world.set_channels(x, y, c);
        }
    }
}

double tolerance_of(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::argb8:
        case PixelLayout::bgra8:
        case PixelLayout::vuya8:
            return 2.0;  // levels of 255
        case PixelLayout::argb16:
            return 4.0;  // levels of 32768
        case PixelLayout::gpu_bgra16f:
            return 2e-3;
        case PixelLayout::vuya32f:
            return 5e-3;  // the VUYA matrices' three digits
        default:
            return 1e-4;
    }
}

// The output's pixels within `width` x `height` against the input's.
void expect_frame_back(const World& input, const World& output, int32_t width, int32_t height) {
    const double tolerance = tolerance_of(output.layout());
    double worst = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const auto a = input.channels(x, y);
            const auto b = output.channels(x, y);
            for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(a[k] - b[k]));
        }
    EXPECT_LE(worst, tolerance);
}

enum class Path { cpu, gpu, legacy_first, legacy_second };

struct PathCase {
    const char* name;
    Path path;
    PixelLayout layout;
    int32_t input_padding;
    int32_t output_padding;
    bool bottom_up;
};

const PathCase path_cases[] = {
    {"smart cpu argb8 equal rows", Path::cpu, PixelLayout::argb8, 8, 8, false},
    {"smart cpu argb8 unequal rows", Path::cpu, PixelLayout::argb8, 0, 24, false},
    {"smart cpu argb16 equal rows", Path::cpu, PixelLayout::argb16, 8, 8, false},
    {"smart cpu argb16 unequal rows", Path::cpu, PixelLayout::argb16, 16, 0, false},
    {"smart cpu argb32 equal rows", Path::cpu, PixelLayout::argb32f, 0, 0, false},
    {"smart cpu argb32 unequal rows", Path::cpu, PixelLayout::argb32f, 0, 48, false},
    {"smart gpu bgra128 equal rows", Path::gpu, PixelLayout::gpu_bgra32f, 16, 16, false},
    {"smart gpu bgra128 unequal rows", Path::gpu, PixelLayout::gpu_bgra32f, 0, 32, false},
    {"legacy first host 8-bit", Path::legacy_first, PixelLayout::argb8, 4, 4, false},
    {"legacy first host 16-bit", Path::legacy_first, PixelLayout::argb16, 0, 8, false},
    {"legacy second host bgra8", Path::legacy_second, PixelLayout::bgra8, 0, 0, false},
    {"legacy second host BGra", Path::legacy_second, PixelLayout::bgra32f, 16, 16, false},
    {"legacy second host vuya8", Path::legacy_second, PixelLayout::vuya8, 4, 12, false},
    {"legacy second host VUya", Path::legacy_second, PixelLayout::vuya32f, 0, 0, false},
    {"legacy second host bgra8 bottom-up", Path::legacy_second, PixelLayout::bgra8, 4, 4, true},
    {"legacy second host VUya bottom-up", Path::legacy_second, PixelLayout::vuya32f, 0, 16, true},
};

// A host with the build loaded and set up; for the paths on the host's GPU
// buffers, with a device of the build's framework.
struct Rig {
    Rig(const Build& build, bool host_device)
        : device(host_device ? device_of(build.framework) : nullptr), host(load_module(build.path)) {
        if (device) host.add_gpu_device(device);
    }
    void set_up(uint32_t application_id = PF_APPL_ID_FIRST_HOST) {
        host.set_application_id(application_id);
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        params = host.default_params();
    }
    std::unique_ptr<World> world(PixelLayout layout, WorldShape shape) {
        return testhost::is_gpu_layout(layout) ? World::Make(layout, shape, device) : World::Make(layout, shape);
    }
    void expect_everything_returned() {
        EXPECT_EQ(host.open_layer_checkouts(), 0);
        EXPECT_EQ(host.open_param_checkouts(), 0);
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
    std::shared_ptr<GpuDevice> device;
    Host host;
    ParamArray params;
};

PF_Err render_path(Rig& rig, Path path, World& input, World& output) {
    if (path == Path::cpu || path == Path::gpu) {
        SmartRenderCall call;
        call.gpu = path == Path::gpu;
        call.input = &input;
        call.output = &output;
        call.what_gpu = rig.device ? rig.device->effect_framework_code() : PF_GPU_Framework_NONE;
        return rig.host.smart_render(rig.params, call).error;
    }
    rig.params.set_layer(input);
    return rig.host.render(rig.params, output).error;
}

TEST_P(RenderPaths, EveryPathGivesAnIdentityLookBackWithinItsPrecision) {
    const Build& build = GetParam();
    {
        for (const PathCase& c : path_cases) {
            SCOPED_TRACE(std::string(build.name) + ": " + c.name);
            Rig rig(build, c.path == Path::gpu);
            rig.set_up(c.path == Path::legacy_second ? PF_APPL_ID_SECOND_HOST : PF_APPL_ID_FIRST_HOST);
            make_identity(rig.params);
            auto input = rig.world(c.layout, WorldShape{21, 9, c.input_padding, c.bottom_up});
            auto output = rig.world(c.layout, WorldShape{21, 9, c.output_padding, c.bottom_up});
            fill(*input);
            const std::vector<uint8_t> input_before = input->bytes();
            EXPECT_EQ(render_path(rig, c.path, *input, *output), PF_Err_NONE);
            expect_frame_back(*input, *output, 21, 9);
            if (!testhost::is_gpu_layout(c.layout)) {
                EXPECT_TRUE(output->padding_intact());
            }
            EXPECT_EQ(input->bytes(), input_before);
            rig.expect_everything_returned();
            EXPECT_EQ(rig.host.global_setdown().error, PF_Err_NONE);
        }
    }
}

// The plug-in's log file in this test program's user container.
std::filesystem::path plugin_log_file() {
    const char* root = std::getenv("VORLANCE_USER_LOCAL");
    return std::filesystem::path(root ? root : "") / "vorlance" / plugin_container_id / "VorlancePluginLog.txt";
}

// What the plug-in has appended to its log file since `offset` bytes.
std::string log_since(std::uintmax_t offset) {
    std::ifstream in(plugin_log_file(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return offset < text.size() ? text.substr(size_t(offset)) : std::string();
}

std::uintmax_t log_size() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(plugin_log_file(), error);
    return error ? 0 : size;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A frame the look cannot be rendered for, on each path of host memory and of
// the host's GPU buffers (the smart render's and the second host's GPU
// filter's): in the OpenCL build a row of 100,000 pixels (wider than its
// device's textures), in the CUDA build a device whose memory holds the frame
// but not the look. The host gets an error (out of memory where the device
// could not make a texture), the output shows the input unprocessed, never
// the bytes an unwritten buffer held (on the GPU paths of the OpenCL build,
// where the device cannot take the frame at all, the output stays as it
// was), and the failure is in the plug-in's log file in the user container.
TEST_P(RenderPaths, AFailedRenderAnswersAnErrorAndShowsTheInput) {
    const Build& build = GetParam();
    const bool cuda = build.framework == GpuFramework::cuda;
    if (cuda) {
        vorlance_standin::DeviceConfig small;
        small.total_memory = size_t{96} << 20;
        vorlance_standin::configure_device(small);
    }
    const WorldShape shape = cuda ? WorldShape{64, 36, 8, false} : WorldShape{100000, 1, 0, false};
    // Either way a texture the device could not make: out of memory.
    const PF_Err expected = PF_Err_OUT_OF_MEMORY;
    struct FailCase {
        const char* name;
        Path path;
        PixelLayout layout;
        bool input_shown;  // false where copying the input needs what failed
    };
    const FailCase cases[] = {
        {"smart cpu argb8", Path::cpu, PixelLayout::argb8, true},
        {"smart cpu argb32", Path::cpu, PixelLayout::argb32f, true},
        {"legacy first host 16-bit", Path::legacy_first, PixelLayout::argb16, true},
        {"legacy second host bgra8", Path::legacy_second, PixelLayout::bgra8, true},
        // The input reaches the output through the device: with the device's
        // textures too small for the frame, it cannot.
        {"smart gpu bgra128", Path::gpu, PixelLayout::gpu_bgra32f, cuda},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(std::string(build.name) + ": " + c.name);
        Rig rig(build, c.path == Path::gpu);
        rig.set_up(c.path == Path::legacy_second ? PF_APPL_ID_SECOND_HOST : PF_APPL_ID_FIRST_HOST);
        auto input = rig.world(c.layout, shape);
        auto output = rig.world(c.layout, shape);
        fill(*input);
        const std::vector<uint8_t> output_before = output->bytes();
        const std::uintmax_t logged = log_size();
        EXPECT_EQ(render_path(rig, c.path, *input, *output), expected);
        if (c.input_shown) {
            expect_frame_back(*input, *output, shape.width, shape.height);
        } else {
            EXPECT_EQ(output->bytes(), output_before);
        }
        if (!testhost::is_gpu_layout(c.layout)) {
            EXPECT_TRUE(output->padding_intact());
        }
        EXPECT_NE(log_since(logged).find(" E  **** std::exception: "), std::string::npos) << log_since(logged);
        rig.expect_everything_returned();
        EXPECT_EQ(rig.host.global_setdown().error, PF_Err_NONE);
    }

    // The second host's GPU filter: its error, and the input in the output
    // where the device can carry it there (as on the GPU smart render).
    {
        SCOPED_TRACE(std::string(build.name) + ": GPU filter");
        Rig rig(build, true);
        rig.set_up(PF_APPL_ID_SECOND_HOST);
        rig.host.gpu_filter_startup(0);
        GpuFilterInstance instance;
        ASSERT_EQ(rig.host.create_filter_instance(instance, 0), 0);
        auto input = rig.world(PixelLayout::gpu_bgra32f, shape);
        auto output = rig.world(PixelLayout::gpu_bgra32f, shape);
        fill(*input);
        const std::vector<uint8_t> output_before = output->bytes();
        const std::uintmax_t logged = log_size();
        EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {input.get()}, *output), PrGPUFilter_Err_FAIL);
        if (cuda) {
            expect_frame_back(*input, *output, shape.width, shape.height);
        } else {
            EXPECT_EQ(output->bytes(), output_before);
        }
        EXPECT_NE(log_since(logged).find(" E  **** std::exception: "), std::string::npos) << log_since(logged);
        EXPECT_EQ(rig.host.dispose_filter_instance(instance), 0);
    }
    if (cuda) vorlance_standin::reset_devices();
}

// The plug-in holds its film processors between frames and updates them: a
// frame rendered after frames of other looks and sizes is the frame a newly
// set-up plug-in renders, on the CPU and on the GPU path, and after a global
// set-down and set-up.
TEST_P(RenderPaths, AFrameAfterOtherLooksIsTheFrameOfANewlySetUpPlugIn) {
    const Build& build = GetParam();
    Rig rig(build, true);
    rig.set_up();
    make_steady_look(rig.params);
    rig.params.set_checkbox(param::halation_enabled, true);
    rig.params.set_checkbox(param::bloom_enabled, true);
    rig.params.set_checkbox(param::vignette_enable, true);
    const ParamArray look = rig.params;
    ParamArray other = look;
    other.set_checkbox(param::halation_enabled, false);
    other.set_checkbox(param::bloom_enabled, false);
    other.set_checkbox(param::vignette_enable, false);
    other.set_float(param::print_exposure, 0.9);

    for (const Path path : {Path::cpu, Path::gpu}) {
        SCOPED_TRACE(path == Path::cpu ? "smart cpu" : "smart gpu");
        const PixelLayout layout = path == Path::cpu ? PixelLayout::argb32f : PixelLayout::gpu_bgra32f;
        auto frame = [&](const ParamArray& params, int32_t width, int32_t height) {
            auto input = rig.world(layout, WorldShape{width, height, 0, false});
            auto output = rig.world(layout, WorldShape{width, height, 0, false});
            fill(*input);
            rig.params = params;
            EXPECT_EQ(render_path(rig, path, *input, *output), PF_Err_NONE);
            return output->bytes();
        };
        const std::vector<uint8_t> first = frame(look, 24, 16);
        frame(other, 24, 16);
        frame(other, 30, 20);
        frame(look, 30, 20);
        EXPECT_EQ(frame(look, 24, 16), first);
        EXPECT_EQ(rig.host.global_setdown().error, PF_Err_NONE);
        ASSERT_EQ(rig.host.global_setup().error, PF_Err_NONE);
        EXPECT_EQ(frame(look, 24, 16), first);
    }
    rig.expect_everything_returned();
}

// A film profile the look cannot read (in this user's container a file that
// is no profile, read without a profile LUT key) renders the frame without it
// and is logged once, not at every frame: a host asks for it at every frame.
TEST_P(RenderPaths, AProfileThatCannotBeReadIsLoggedOnceNotAtEveryFrame) {
    const Build& build = GetParam();
    const std::filesystem::path root = std::filesystem::path(std::getenv("VORLANCE_USER_LOCAL")).parent_path() /
                                       (std::string("render_paths_tests.profiles.") + build.name);
    std::filesystem::remove_all(root);
    testing::UserProfiles profiles{root, plugin_container_id};
    profiles.film("film-unreadable", "Unreadable Stock");
    Rig rig(build, false);
    rig.set_up();
    make_steady_look(rig.params);
    rig.params.set_popup(param::film_profile, 1);
    auto input = rig.world(PixelLayout::argb8, WorldShape{8, 6, 0, false});
    auto output = rig.world(PixelLayout::argb8, WorldShape{8, 6, 0, false});
    fill(*input);
    const std::uintmax_t logged = log_size();
    ASSERT_EQ(render_path(rig, Path::cpu, *input, *output), PF_Err_NONE);
    const std::string first_frame = log_since(logged);
    EXPECT_EQ(count_of(first_frame, "Film Profile Cache error"), 1u) << first_frame;
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(render_path(rig, Path::cpu, *input, *output), PF_Err_NONE);
    EXPECT_EQ(count_of(log_since(logged), "Film Profile Cache error"), 1u) << log_since(logged);
    EXPECT_EQ(rig.host.global_setdown().error, PF_Err_NONE);
}

TEST_P(RenderPaths, WorldsOfDifferentSizesRenderTheirCommonSize) {
    struct SizeCase {
        const char* name;
        Path path;
        PixelLayout layout;
        WorldShape input;
        WorldShape output;
    };
    const SizeCase cases[] = {
        {"smart cpu, output wider and shorter", Path::cpu, PixelLayout::argb8, {10, 9, 0, false}, {14, 5, 0, false}},
        {"smart cpu, output narrower and taller", Path::cpu, PixelLayout::argb32f, {12, 4, 0, false}, {7, 8, 4, false}},
        {"smart gpu, output taller", Path::gpu, PixelLayout::gpu_bgra32f, {8, 4, 0, false}, {8, 9, 0, false}},
        {"legacy first host, output taller",
         Path::legacy_first,
         PixelLayout::argb16,
         {9, 3, 0, false},
         {6, 7, 0, false}},
        {"legacy second host, bottom-up, output taller",
         Path::legacy_second,
         PixelLayout::bgra8,
         {9, 3, 0, true},
         {9, 6, 8, true}},
    };
    const Build& build = GetParam();
    {
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(std::string(build.name) + ": " + c.name);
            Rig rig(build, c.path == Path::gpu);
            rig.set_up(c.path == Path::legacy_second ? PF_APPL_ID_SECOND_HOST : PF_APPL_ID_FIRST_HOST);
            make_identity(rig.params);
            auto input = rig.world(c.layout, c.input);
            auto output = rig.world(c.layout, c.output);
            fill(*input);
            EXPECT_EQ(render_path(rig, c.path, *input, *output), PF_Err_NONE);
            const int32_t width = std::min(c.input.width, c.output.width);
            const int32_t height = std::min(c.input.height, c.output.height);
            expect_frame_back(*input, *output, width, height);
            // The output's rows below the common size are not touched.
            if (!testhost::is_gpu_layout(c.layout)) {
                const auto blank = World::Make(c.layout, c.output);
                for (int32_t y = height; y < output->height(); ++y)
                    for (int32_t x = 0; x < output->width(); ++x)
                        ASSERT_EQ(output->channels(x, y), blank->channels(x, y)) << x << "," << y;
                EXPECT_TRUE(output->padding_intact());
            }
            rig.expect_everything_returned();
        }
    }
}

// The second host's bottom-up frames are turned upright for the look: a
// vignette off the centre lands where it does on the same picture stored
// top row first.
TEST_P(RenderPaths, ABottomUpFrameGetsTheLookOfTheSamePictureStoredTopDown) {
    const Build& build = GetParam();
    Rig rig(build, false);
    rig.set_up(PF_APPL_ID_SECOND_HOST);
    make_steady_look(rig.params);
    rig.params.set_checkbox(param::vignette_enable, true);
    rig.params.set_float(param::vignette_center_y, 60.0);
    rig.params.set_float(param::vignette_exposure, -3.0);
    std::vector<std::array<double, 4>> results[2];
    for (const bool bottom_up : {false, true}) {
        SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
        auto input = rig.world(PixelLayout::bgra8, WorldShape{24, 16, 0, bottom_up});
        auto output = rig.world(PixelLayout::bgra8, WorldShape{24, 16, 0, bottom_up});
        fill(*input);
        rig.params.set_layer(*input);
        EXPECT_EQ(rig.host.render(rig.params, *output).error, PF_Err_NONE);
        results[bottom_up] = output->pixels();
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    double worst = 0;
    for (size_t i = 0; i < results[0].size(); ++i)
        for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(results[0][i][k] - results[1][i][k]));
    EXPECT_LE(worst, 1.0);
}

// The steady look with a vignette off the centre: a picture cropped or moved
// before the look would show it.
void make_placed_look(ParamArray& params) {
    make_steady_look(params);
    params.set_checkbox(param::vignette_enable, true);
    params.set_float(param::vignette_center_x, 30.0);
    params.set_float(param::vignette_center_y, 65.0);
    params.set_float(param::vignette_exposure, -3.0);
}

// The largest difference of `output`'s pixels in `rect` (output pixels) to
// `reference`'s pixels `shift` away (reference = output + shift).
double worst_difference(const World& output, const PF_Rect& rect, const World& reference, int32_t shift_x,
                        int32_t shift_y) {
    const auto out = output.pixels();
    const auto ref = reference.pixels();
    double worst = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const auto& a = out[size_t(y) * size_t(output.width()) + size_t(x)];
            const auto& b = ref[size_t(y + shift_y) * size_t(reference.width()) + size_t(x + shift_x)];
            for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(a[k] - b[k]));
        }
    return worst;
}

// The pixels of `output` outside `rect` are those of `blank`, a new world of
// its layout and shape (the host's canary).
bool untouched_outside(const World& output, const World& blank, const PF_Rect& rect) {
    const auto out = output.pixels();
    const auto canary = blank.pixels();
    for (int32_t y = 0; y < output.height(); ++y)
        for (int32_t x = 0; x < output.width(); ++x) {
            if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) continue;
            const size_t i = size_t(y) * size_t(output.width()) + size_t(x);
            if (std::memcmp(&out[i], &canary[i], sizeof out[i]) != 0) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << out[i][0] << " " << out[i][1] << " "
                              << out[i][2] << " " << out[i][3] << ", was " << canary[i][0];
                return false;
            }
        }
    return true;
}

// The host asks for a part of the frame only (its extent): inside it the
// output is the full frame's render, on every path that reads the extent.
TEST_P(RenderPaths, AnExtentSmallerThanTheFrameGetsTheFullFramesPixels) {
    struct ExtentCase {
        const char* name;
        Path path;
        PixelLayout layout;
    };
    const ExtentCase cases[] = {
        {"smart cpu", Path::cpu, PixelLayout::argb32f},
        {"smart gpu", Path::gpu, PixelLayout::gpu_bgra32f},
        {"legacy first host", Path::legacy_first, PixelLayout::argb16},
        {"legacy second host", Path::legacy_second, PixelLayout::bgra8},
    };
    const PF_Rect extent{3, 2, 15, 7};
    const Build& build = GetParam();
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(std::string(build.name) + ": " + c.name);
        Rig rig(build, c.path == Path::gpu);
        rig.set_up(c.path == Path::legacy_second ? PF_APPL_ID_SECOND_HOST : PF_APPL_ID_FIRST_HOST);
        make_placed_look(rig.params);
        auto input = rig.world(c.layout, WorldShape{20, 9, 8, false});
        fill(*input);
        auto whole = rig.world(c.layout, WorldShape{20, 9, 8, false});
        ASSERT_EQ(render_path(rig, c.path, *input, *whole), PF_Err_NONE);
        auto part = rig.world(c.layout, WorldShape{20, 9, 8, false});
        part->set_extent_hint(extent);
        ASSERT_EQ(render_path(rig, c.path, *input, *part), PF_Err_NONE);
        EXPECT_EQ(worst_difference(*part, extent, *whole, 0, 0), 0.0);
        rig.expect_everything_returned();
    }
}

// The smart render's worlds are windows on the layer: the output takes the
// input's render where its window covers the input's, and keeps the host's
// pixels elsewhere. The reference is the input rendered into a world of its
// own window; a render of a cropped or moved picture would differ by the
// vignette.
TEST_P(RenderPaths, SmartRenderWorldsAtDifferentOriginsTakeTheInputWhereItLies) {
    struct OriginCase {
        const char* name;
        Path path;
        PixelLayout layout;
        WorldShape input;
        int32_t input_x, input_y;
        WorldShape output;
        int32_t output_x, output_y;
    };
    const OriginCase cases[] = {
        {"cpu, the input inside a larger output",
         Path::cpu,
         PixelLayout::argb32f,
         {16, 10, 0, false},
         4,
         3,
         {22, 15, 8, false},
         0,
         0},
        {"cpu, the output a window inside the input",
         Path::cpu,
         PixelLayout::argb8,
         {20, 12, 4, false},
         -2,
         -1,
         {9, 5, 0, false},
         4,
         3},
        {"cpu, partly overlapping", Path::cpu, PixelLayout::argb16, {12, 8, 0, false}, 5, 0, {12, 8, 0, false}, 0, 3},
        {"cpu, apart", Path::cpu, PixelLayout::argb8, {6, 4, 0, false}, 50, 50, {6, 4, 0, false}, 0, 0},
        {"gpu, the input inside a larger output",
         Path::gpu,
         PixelLayout::gpu_bgra32f,
         {16, 10, 0, false},
         4,
         3,
         {22, 15, 16, false},
         0,
         0},
        {"gpu, the output a window inside the input",
         Path::gpu,
         PixelLayout::gpu_bgra32f,
         {20, 12, 16, false},
         0,
         0,
         {9, 5, 0, false},
         6,
         4},
        {"gpu, partly overlapping",
         Path::gpu,
         PixelLayout::gpu_bgra32f,
         {12, 8, 0, false},
         0,
         3,
         {12, 8, 0, false},
         5,
         0},
    };
    const Build& build = GetParam();
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(std::string(build.name) + ": " + c.name);
        Rig rig(build, c.path == Path::gpu);
        rig.set_up();
        make_placed_look(rig.params);
        auto input = rig.world(c.layout, c.input);
        input->set_origin(c.input_x, c.input_y);
        fill(*input);
        auto reference = rig.world(c.layout, c.input);
        reference->set_origin(c.input_x, c.input_y);
        ASSERT_EQ(render_path(rig, c.path, *input, *reference), PF_Err_NONE);

        auto output = rig.world(c.layout, c.output);
        output->set_origin(c.output_x, c.output_y);
        ASSERT_EQ(render_path(rig, c.path, *input, *output), PF_Err_NONE);
        // The covered rectangle in output pixels.
        const int32_t dx = c.input_x - c.output_x;
        const int32_t dy = c.input_y - c.output_y;
        const PF_Rect covered{std::max(0, dx), std::max(0, dy), std::min(c.output.width, dx + c.input.width),
                              std::min(c.output.height, dy + c.input.height)};
        if (covered.left < covered.right && covered.top < covered.bottom) {
            EXPECT_EQ(worst_difference(*output, covered, *reference, -dx, -dy), 0.0);
        }
        EXPECT_TRUE(untouched_outside(*output, *rig.world(c.layout, c.output), covered));
        if (!testhost::is_gpu_layout(c.layout)) {
            EXPECT_TRUE(output->padding_intact());
        }
        rig.expect_everything_returned();
    }
}

std::shared_ptr<GpuDevice> releasable_device_of(GpuFramework framework) {
    auto device = GpuDevice::MakeReleasable(framework);
    if (!device) throw std::runtime_error(device.error().message());
    return *device;
}

// A look that keeps textures per queue in the process-wide caches: the input
// space's conversion tables and the legends of the false colours.
void make_cached_look(ParamArray& params) {
    make_steady_look(params);
    params.set_popup(param::source, 3);  // ACEScct (AP1), with its tables
    params.set_checkbox(param::false_colors, true);
}

// A host releases its GPU device and makes it again between renders, as it
// does when the user changes the GPU settings; the runtime then hands out
// the new queue at the old one's address once nothing holds the old one any
// more (this program's malloc settings make that the rule, as it is for
// drivers' handles). Each render gives the frame of the first: nothing the
// caches kept for the released queue reaches the new one. The effect path's
// host tells of it by setting the device down, or, a host that does not, by
// setting the new one up, or not at all (it set its first device up and
// says nothing of the later ones: the old device's context is gone, and a
// CUDA stream made at the old one's address is another stream); the second
// host by disposing of the instances on it.
TEST_P(RenderPaths, AHostDeviceReleasedAndMadeAgainRendersRightEachTime) {
    enum class Way { smart_with_set_down, smart_set_up_only, smart_unannounced, filter };
    const Build& build = GetParam();
    for (const Way way : {Way::smart_with_set_down, Way::smart_set_up_only, Way::smart_unannounced, Way::filter}) {
        SCOPED_TRACE(std::string(build.name) + (way == Way::smart_with_set_down ? ": smart render, set down"
                                                : way == Way::smart_set_up_only ? ": smart render, set up only"
                                                : way == Way::smart_unannounced ? ": smart render, unannounced"
                                                                                : ": GPU filter"));
        Host host(load_module(build.path));
        host.add_gpu_device(releasable_device_of(build.framework));
        const bool filter = way == Way::filter;
        host.set_application_id(filter ? PF_APPL_ID_SECOND_HOST : PF_APPL_ID_FIRST_HOST);
        ASSERT_EQ(host.global_setup().error, PF_Err_NONE);
        ASSERT_EQ(host.params_setup().error, PF_Err_NONE);
        ParamArray params = host.default_params();
        make_cached_look(params);
        if (filter) host.gpu_filter_startup(0);
        const int32_t framework = host.gpu_device(0)->effect_framework_code();

        std::vector<std::array<double, 4>> first;
        const void* last_queue = nullptr;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("device " + std::to_string(round + 1));
            std::shared_ptr<GpuDevice> device = host.gpu_device(0);
            SCOPED_TRACE(round > 0 && device->queue() == last_queue ? "the new queue is at the old address"
                                                                    : "a queue at an address of its own");
            last_queue = device->queue();
            GpuFilterInstance instance;
            if (filter)
                ASSERT_EQ(host.create_filter_instance(instance, 0), 0);
            else if (way != Way::smart_unannounced || round == 0)
                ASSERT_EQ(host.gpu_device_setup(framework, 0).error, PF_Err_NONE);
            {
                auto input = World::Make(PixelLayout::gpu_bgra32f, WorldShape{24, 14, 0, false}, device);
                auto output = World::Make(PixelLayout::gpu_bgra32f, WorldShape{24, 14, 0, false}, device);
                fill(*input);
                if (filter) {
                    EXPECT_EQ(host.render_filter_frame(instance, params, {input.get()}, *output), 0);
                } else {
                    SmartRenderCall call;
                    call.gpu = true;
                    call.input = input.get();
                    call.output = output.get();
                    call.what_gpu = framework;
                    EXPECT_EQ(host.smart_render(params, call).error, PF_Err_NONE);
                }
                const auto frame = output->pixels();
                if (round == 0) {
                    first = frame;
                    const auto blank = World::Make(PixelLayout::gpu_bgra32f, WorldShape{24, 14, 0, false}, device);
                    ASSERT_NE(first, blank->pixels()) << "the first device rendered nothing";
                } else {
                    EXPECT_EQ(frame, first);
                }
            }
            // The host lets the device go: it says so first, then makes a new
            // one and releases the old one.
            if (filter) {
                EXPECT_EQ(host.dispose_filter_instance(instance), 0);
            } else if (way == Way::smart_with_set_down) {
                EXPECT_EQ(host.gpu_device_setdown(framework, 0).error, PF_Err_NONE);
            }
            host.set_gpu_device(0, nullptr);
            auto remade = GpuDevice::Remake(device);
            ASSERT_TRUE(remade) << remade.error().message();
            host.set_gpu_device(0, *remade);
        }
        EXPECT_TRUE(host.unreleased_suites().empty());
        host.global_setdown();
    }
}

TEST_P(RenderPaths, ADeviceValueThisMachineLacksRendersOnTheFirstDevice) {
    const Build& build = GetParam();
    {
        for (const int32_t value : {0, 2, 9, -5}) {
            SCOPED_TRACE(std::string(build.name) + " Device " + std::to_string(value));
            Rig rig(build, false);
            rig.set_up();
            make_identity(rig.params);
            rig.params.set_popup(param::device, value);
            auto input = rig.world(PixelLayout::argb8, WorldShape{5, 4, 0, false});
            auto output = rig.world(PixelLayout::argb8, WorldShape{5, 4, 0, false});
            fill(*input);
            EXPECT_EQ(render_path(rig, Path::cpu, *input, *output), PF_Err_NONE);
            expect_frame_back(*input, *output, 5, 4);
            rig.params.set_layer(*input);
            EXPECT_EQ(rig.host.render(rig.params, *output).error, PF_Err_NONE);
            expect_frame_back(*input, *output, 5, 4);
        }
    }
}

TEST_P(RenderPaths, HostRefusalsAndFormatsAPathDoesNotTake) {
    struct ErrorCase {
        const char* name;
        Path path;
        PixelLayout layout;
        PF_Err layer_checkout_error;
        PF_Err output_checkout_error;
        const char* suite;
        SuiteMode mode;
        PF_Err expected;
    };
    const SuiteMode present = SuiteMode::present;
    const ErrorCase cases[] = {
        {"layer checkout cancelled", Path::cpu, PixelLayout::argb8, 517, 0, "", present, 517},
        {"layer checkout failing", Path::cpu, PixelLayout::argb8, 512, 0, "", present, 517},
        {"output checkout cancelled", Path::cpu, PixelLayout::argb8, 0, 517, "", present, 517},
        {"output checkout failing", Path::gpu, PixelLayout::gpu_bgra32f, 0, 512, "", present, 512},
        {"an unknown format on the cpu", Path::cpu, PixelLayout::bgra8, 0, 0, "", present, 516},
        {"a cpu format on the gpu", Path::gpu, PixelLayout::argb32f, 0, 0, "", present, 514},
        {"the pixel-format query failing", Path::cpu, PixelLayout::argb8, 0, 0, PF_WORLD_SUITE_NAME, SuiteMode::failing,
         512},
        {"no world suite", Path::cpu, PixelLayout::argb8, 0, 0, PF_WORLD_SUITE_NAME, SuiteMode::absent, 13},
        {"no gpu device suite", Path::gpu, PixelLayout::gpu_bgra32f, 0, 0, PF_GPU_DEVICE_SUITE_NAME, SuiteMode::absent,
         13},
        {"the gpu device suite failing", Path::gpu, PixelLayout::gpu_bgra32f, 0, 0, PF_GPU_DEVICE_SUITE_NAME,
         SuiteMode::failing, 512},
        {"a first-host format in the second host's legacy render", Path::legacy_second, PixelLayout::argb8, 0, 0, "",
         present, 514},
        {"no pixel format suite in the second host's legacy render", Path::legacy_second, PixelLayout::bgra8, 0, 0,
         PF_PIXEL_FORMAT_SUITE_NAME, SuiteMode::absent, 13},
    };
    const Build& build = GetParam();
    {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(std::string(build.name) + ": " + c.name);
            Rig rig(build, c.path == Path::gpu);
            rig.set_up(c.path == Path::legacy_second ? PF_APPL_ID_SECOND_HOST : PF_APPL_ID_FIRST_HOST);
            if (*c.suite) rig.host.set_suite_mode(c.suite, c.mode);
            auto input = rig.world(c.layout, WorldShape{4, 3, 0, false});
            auto output = rig.world(c.layout, WorldShape{4, 3, 0, false});
            fill(*input);
            const std::vector<uint8_t> output_before = output->bytes();
            PF_Err result;
            std::string message;
            if (c.path == Path::legacy_second) {
                rig.params.set_layer(*input);
                const auto r = rig.host.render(rig.params, *output);
                result = r.error;
                message = r.return_message();
            } else {
                SmartRenderCall call;
                call.gpu = c.path == Path::gpu;
                call.input = input.get();
                call.output = output.get();
                call.layer_checkout_error = c.layer_checkout_error;
                call.output_checkout_error = c.output_checkout_error;
                const auto r = rig.host.smart_render(rig.params, call);
                result = r.error;
                message = r.return_message();
            }
            EXPECT_EQ(result, c.expected);
            if (c.expected == 13) {
                EXPECT_EQ(message, "Not able to acquire AEFX Suite.");
            }
            EXPECT_EQ(output->bytes(), output_before);
            rig.expect_everything_returned();
        }
    }
}

// --- The GPU filter ------------------------------------------------------------------------

std::vector<std::string> param_reads(const std::vector<std::string>& calls) {
    std::vector<std::string> reads;
    for (const std::string& line : calls)
        if (line.rfind(std::string(PrSuite_VIDEO_SEGMENT_SUITE_NAME) + ".get_param", 0) == 0) reads.push_back(line);
    return reads;
}

bool reads_index(const std::vector<std::string>& reads, int32_t node, int32_t premiere_index) {
    const std::string prefix = std::string(PrSuite_VIDEO_SEGMENT_SUITE_NAME) + ".get_param " + std::to_string(node) +
                               " " + std::to_string(premiere_index) + " ";
    return std::any_of(reads.begin(), reads.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

TEST_P(GpuFilter, TheEntrysIndexRuleAndAShutDownThatWritesNothing) {
    const Build& build = GetParam();
    {
        SCOPED_TRACE(build.name);
        Rig rig(build, true);
        const auto first = rig.host.gpu_filter_startup(0);
        EXPECT_EQ(first.result, 0);
        EXPECT_EQ(first.index, 0);
        EXPECT_EQ(first.info.interface_version, 2u);
        EXPECT_EQ(std::vector<uint8_t>(first.info.reserved, first.info.reserved + 16), std::vector<uint8_t>(16, 0));
        const auto negative = rig.host.gpu_filter_startup(-1);
        EXPECT_EQ(negative.result, 0);
        EXPECT_EQ(negative.index, 0);
        const auto beyond = rig.host.gpu_filter_startup(1);
        EXPECT_EQ(beyond.result, PrGPUFilter_Err_NO_MORE_FILTERS);
        EXPECT_EQ(beyond.index, 1);
        EXPECT_EQ(beyond.info.interface_version, 0xEEEEEEEEu);
        EXPECT_NE(beyond.callbacks.render, nullptr);

        PrGPUFilterCallbacks callbacks;
        PrGPUFilterInfo info;
        std::memset(&callbacks, 0xEE, sizeof callbacks);
        std::memset(&info, 0xEE, sizeof info);
        int32_t index = 0;
        EXPECT_EQ(rig.host.plugin()->gpu_filter_entry()(2, &index, false, nullptr, &callbacks, &info), 0);
        std::vector<uint8_t> untouched(sizeof callbacks, 0xEE);
        EXPECT_EQ(std::memcmp(&callbacks, untouched.data(), sizeof callbacks), 0);
        EXPECT_EQ(info.interface_version, 0xEEEEEEEEu);
    }
}

TEST_P(GpuFilter, EachBuildRefusesTheOtherFrameworkAndAHostWithoutItsSuites) {
    const Build& build = GetParam();
    {
        SCOPED_TRACE(build.name);
        Host host(load_module(build.path));
        host.add_gpu_device(device_of(build.other));
        host.add_gpu_device(device_of(build.framework));
        host.gpu_filter_startup(0);
        GpuFilterInstance refused;
        EXPECT_EQ(host.create_filter_instance(refused, 0), PrGPUFilter_Err_NOT_PROVIDED);
        EXPECT_EQ(refused.record.private_data, nullptr);
        EXPECT_TRUE(host.unreleased_suites().empty()) << "a refused instance lets its suites go";

        GpuFilterInstance taken;
        ASSERT_EQ(host.create_filter_instance(taken, 1), 0);
        EXPECT_NE(taken.record.private_data, nullptr);
        EXPECT_EQ(host.call_filter_optional(taken, false), PrGPUFilter_Err_NOT_PROVIDED);
        EXPECT_EQ(host.call_filter_optional(taken, true), PrGPUFilter_Err_NOT_PROVIDED);
        EXPECT_EQ(host.dispose_filter_instance(taken), 0);
        EXPECT_EQ(taken.record.private_data, nullptr);
        EXPECT_TRUE(host.unreleased_suites().empty());

        for (const char* suite :
             {PrSuite_GPU_DEVICE_SUITE_NAME, PrSuite_PPIX_SUITE_NAME, PrSuite_VIDEO_SEGMENT_SUITE_NAME}) {
            SCOPED_TRACE(suite);
            host.set_suite_mode(suite, SuiteMode::absent);
            GpuFilterInstance without;
            EXPECT_EQ(host.create_filter_instance(without, 1), PrGPUFilter_Err_NOT_PROVIDED);
            EXPECT_EQ(without.record.private_data, nullptr);
            host.set_suite_mode(suite, SuiteMode::present);
        }
        host.set_basic_suite_present(false);
        GpuFilterInstance without_basic;
        EXPECT_EQ(host.create_filter_instance(without_basic, 1), PrGPUFilter_Err_NOT_PROVIDED);
        EXPECT_TRUE(host.unreleased_suites().empty());
    }
}

TEST_P(GpuFilter, BothGpuLayoutsComeBackAndFramesItCannotReadAreRefused) {
    const Build& build = GetParam();
    {
        SCOPED_TRACE(build.name);
        Rig rig(build, true);
        rig.set_up(PF_APPL_ID_SECOND_HOST);
        make_identity(rig.params);
        rig.host.gpu_filter_startup(0);
        GpuFilterInstance instance;
        ASSERT_EQ(rig.host.create_filter_instance(instance, 0, 3), 0);
        for (const PixelLayout layout : {PixelLayout::gpu_bgra32f, PixelLayout::gpu_bgra16f}) {
            SCOPED_TRACE(testhost::layout_name(layout));
            auto input = rig.world(layout, WorldShape{17, 6, 16, false});
            auto output = rig.world(layout, WorldShape{17, 6, 16, false});
            fill(*input);
            EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {input.get()}, *output), 0);
            expect_frame_back(*input, *output, 17, 6);
        }
        // No input frame, and an input of another size or format: a frame
        // not rendered, which the host is told, and the output as it was.
        auto output = rig.world(PixelLayout::gpu_bgra32f, WorldShape{8, 4, 0, false});
        const std::vector<uint8_t> before = output->bytes();
        auto small = rig.world(PixelLayout::gpu_bgra32f, WorldShape{8, 3, 0, false});
        auto halves = rig.world(PixelLayout::gpu_bgra16f, WorldShape{8, 4, 0, false});
        fill(*small);
        fill(*halves);
        EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {}, *output), PrGPUFilter_Err_FAIL);
        EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {small.get()}, *output), PrGPUFilter_Err_FAIL);
        EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {halves.get()}, *output), PrGPUFilter_Err_FAIL);
        EXPECT_EQ(output->bytes(), before);
        EXPECT_EQ(rig.host.dispose_filter_instance(instance), 0);
    }
}

TEST_P(GpuFilter, AToolsSlidersAreAskedForOnlyAtCustom) {
    const Build& build = GetParam();
    Rig rig(build, true);
    rig.set_up(PF_APPL_ID_SECOND_HOST);
    make_identity(rig.params);
    rig.host.gpu_filter_startup(0);
    GpuFilterInstance instance;
    ASSERT_EQ(rig.host.create_filter_instance(instance, 0, 5), 0);
    auto input = rig.world(PixelLayout::gpu_bgra32f, WorldShape{4, 4, 0, false});
    auto output = rig.world(PixelLayout::gpu_bgra32f, WorldShape{4, 4, 0, false});
    fill(*input);
    for (const int32_t profile : {1, 2}) {
        SCOPED_TRACE(profile == 1 ? "Custom" : "a named profile");
        rig.params.set_popup(param::grain_profile, profile);
        rig.host.take_calls();
        EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {input.get()}, *output, 1200), 0);
        const std::vector<std::string> reads = param_reads(rig.host.take_calls());
        // The second host's index is the first host's minus one.
        EXPECT_TRUE(reads_index(reads, 5, param::grain_profile - 1));
        EXPECT_TRUE(reads_index(reads, 5, param::grain_enable - 1));
        for (int32_t index = param::grain_size; index <= param::grain_mode; ++index)
            EXPECT_EQ(reads_index(reads, 5, index - 1), profile == 1) << "grain control " << index;
        EXPECT_NE(std::find(reads.begin(), reads.end(),
                            std::string(PrSuite_VIDEO_SEGMENT_SUITE_NAME) + ".get_param 5 " +
                                std::to_string(param::grain_profile - 1) + " 1200"),
                  reads.end())
            << "at the render's clip time";
    }
    EXPECT_EQ(rig.host.dispose_filter_instance(instance), 0);
}

TEST_P(GpuFilter, TheSameLookAsTheEffectPathForTheSameValues) {
    const Build& build = GetParam();
    {
        SCOPED_TRACE(build.name);
        Rig rig(build, true);
        rig.set_up(PF_APPL_ID_SECOND_HOST);
        make_steady_look(rig.params);
        rig.params.set_float(param::print_exposure, 0.7);
        rig.params.set_popup(param::halation_profile, 1);
        rig.params.set_float(param::vignette_center_y, 0.3);
        rig.host.gpu_filter_startup(0);
        GpuFilterInstance instance;
        ASSERT_EQ(rig.host.create_filter_instance(instance, 0), 0);
        auto input = rig.world(PixelLayout::gpu_bgra32f, WorldShape{32, 18, 0, false});
        auto filtered = rig.world(PixelLayout::gpu_bgra32f, WorldShape{32, 18, 0, false});
        auto smart = rig.world(PixelLayout::gpu_bgra32f, WorldShape{32, 18, 0, false});
        fill(*input);
        EXPECT_EQ(rig.host.render_filter_frame(instance, rig.params, {input.get()}, *filtered), 0);
        EXPECT_EQ(render_path(rig, Path::gpu, *input, *smart), PF_Err_NONE);
        const auto a = filtered->pixels();
        const auto b = smart->pixels();
        ASSERT_EQ(a.size(), b.size());
        double worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(a[i][k] - b[i][k]));
        EXPECT_LE(worst, 1e-5);
        EXPECT_EQ(rig.host.dispose_filter_instance(instance), 0);
    }
}

TEST_P(GpuFilter, TwoInstancesRenderTogetherAndAThrowLeavesTheNextFrameFree) {
    const Build& build = GetParam();
    {
        SCOPED_TRACE(build.name);
        Rig rig(build, true);
        rig.set_up(PF_APPL_ID_SECOND_HOST);
        make_identity(rig.params);
        rig.host.gpu_filter_startup(0);
        GpuFilterInstance first;
        GpuFilterInstance second;
        ASSERT_EQ(rig.host.create_filter_instance(first, 0, 1), 0);
        ASSERT_EQ(rig.host.create_filter_instance(second, 0, 2), 0);

        // In the CUDA build an output frame of the OpenCL device fails to be
        // wrapped inside the guarded steps: the host is told, and the frames
        // after it still render. (The OpenCL build cannot be handed a CUDA
        // pointer as a buffer: the OpenCL runtime reads the handle itself.)
        auto input = rig.world(PixelLayout::gpu_bgra32f, WorldShape{9, 5, 0, false});
        fill(*input);
        if (build.framework == GpuFramework::cuda) {
            auto foreign = World::Make(PixelLayout::gpu_bgra32f, WorldShape{9, 5, 0, false}, device_of(build.other));
            const std::vector<uint8_t> foreign_before = foreign->bytes();
            EXPECT_EQ(rig.host.render_filter_frame(first, rig.params, {input.get()}, *foreign), PrGPUFilter_Err_FAIL);
            EXPECT_EQ(foreign->bytes(), foreign_before);
        }

        std::vector<std::unique_ptr<World>> outputs;
        for (int i = 0; i < 2; ++i) outputs.push_back(rig.world(PixelLayout::gpu_bgra32f, WorldShape{9, 5, 0, false}));
        const ParamArray params = rig.params;
        auto frames = [&](GpuFilterInstance& instance, World& output) {
            for (int n = 0; n < 6; ++n)
                EXPECT_EQ(rig.host.render_filter_frame(instance, params, {input.get()}, output), 0);
        };
        std::thread a(frames, std::ref(first), std::ref(*outputs[0]));
        std::thread b(frames, std::ref(second), std::ref(*outputs[1]));
        a.join();
        b.join();
        for (const auto& output : outputs) expect_frame_back(*input, *output, 9, 5);
        EXPECT_EQ(rig.host.dispose_filter_instance(first), 0);
        EXPECT_EQ(rig.host.dispose_filter_instance(second), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, RenderPaths, ::testing::ValuesIn(builds), build_name);
INSTANTIATE_TEST_SUITE_P(Builds, GpuFilter, ::testing::ValuesIn(builds), build_name);

}  // namespace
}  // namespace vorlance::plugin
