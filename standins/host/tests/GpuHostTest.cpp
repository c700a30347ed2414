/*
 * Renders with the fake effect on GPU device worlds, once for each framework in the list at the
 * end. Each test takes a new host from the fixture, gives it a device, runs the set-up it needs,
 * fills an input world and expects the same pixels in the output. Reading effect_log or calls also
 * empties it, so a bare call drops the lines of earlier steps and the next read holds those of the
 * step under test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "HostSupport.h"

namespace vorlance::testhost {
namespace {

using testing::HostTest;
using Lines = std::vector<std::string>;

// A failure is recorded here but does not end the test, since ADD_FAILURE only notes it; the
// caller gets null and has to assert on it before using the device.
std::shared_ptr<GpuDevice> device_of(GpuFramework framework) {
    auto device = GpuDevice::Make(framework);
    if (!device) ADD_FAILURE() << device.error().message();
    return device ? *device : nullptr;
}

// Multiples of 1/8 and 1/16 are exact in 32-bit and 16-bit floats at these sizes, so outputs can
// be compared for equality. Pixel 3, for example, is 0.375, -0.1875, 0.25, 1.
void fill(World& world) {
    std::vector<std::array<double, 4>> pixels;
    for (int32_t i = 0; i < world.width() * world.height(); ++i) pixels.push_back({i / 8.0, -i / 16.0, 0.25, 1});
    world.set_pixels(pixels);
}

// HostTest already derives from ::testing::Test, so the parameter comes from WithParamInterface
// alone; TestWithParam would bring in a second Test base.
class GpuHost : public HostTest, public ::testing::WithParamInterface<GpuFramework> {};

TEST_P(GpuHost, DeviceDataAndWorldsOnTheHostsOwnQueue) {
    auto device = device_of(GetParam());
    ASSERT_TRUE(device);
    EXPECT_EQ(GpuDevice::Make(GetParam()).value(), device) << "one device per framework for the process";
    host_->add_gpu_device(device);
    const int32_t framework = device->effect_framework_code();

    // Device set-up: the fake keeps its GPU flag for OpenCL only.
    host_->global_setup();
    const CommandResult setup = host_->gpu_device_setup(framework, 0);
    EXPECT_EQ(setup.error, PF_Err_NONE);
    EXPECT_EQ(bool(host_->effect_out_data().out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32),
              GetParam() == GpuFramework::opencl);
    EXPECT_EQ(setup.out.out_flags, 0x2000004) << "the other flags stay";

    // A GPU smart render: padded device worlds; for CUDA the input sits
    // inside a larger allocation, as host allocators place frames.
    host_->params_setup();
    ParamArray params = host_->default_params();
    const bool cuda = GetParam() == GpuFramework::cuda;
    // For CUDA the last two arguments place spare bytes around the world: 256 before it and 64
    // after it. For OpenCL both are 0.
    auto input = World::Make(PixelLayout::gpu_bgra32f, WorldShape{6, 5, 16}, device, cuda ? 256 : 0, cuda ? 64 : 0);
    auto output = World::Make(PixelLayout::gpu_bgra32f, WorldShape{6, 5, 16}, device);
    fill(*input);
    EXPECT_EQ(input->world().data, nullptr) << "GPU worlds have no host data";
    SmartRenderCall call;
    call.gpu = true;
    call.input = input.get();
    call.output = output.get();
    call.what_gpu = framework;
    effect_log();
    calls();
    EXPECT_EQ(host_->smart_render(params, call).error, PF_Err_NONE);
    // Both worlds have the same shape and row padding, so their raw bytes line up and need no
    // conversion to pixels first.
    EXPECT_EQ(output->bytes(), input->bytes());
    const Lines log = effect_log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], vorlance::format_string("framework %d", framework));
    // The range is counted from the start of the input to the end of its allocation: the world's
    // length plus the 64 bytes behind it. The 256 bytes in front do not count.
    if (cuda)
        EXPECT_EQ(log[4],
                  vorlance::format_string("cuda copy 0, input range 0: %zu bytes to its end", input->length() + 64));
    else
        EXPECT_EQ(log[4], "opencl copy 0, queue of the context: yes");
    const Lines recorded = calls();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "PF GPU Device Suite.get_device_info 0"), recorded.end());
    EXPECT_TRUE(host_->unreleased_suites().empty());

    // A device the host does not have is refused.
    call.device_index = 3;
    // One device was added, so index 0 is the valid one. The refusal is read from the recorded
    // calls.
    host_->smart_render(params, call);
    const Lines refused = calls();
    EXPECT_NE(std::find(refused.begin(), refused.end(), "PF GPU Device Suite.get_device_info 3 refused"),
              refused.end());
}

// A host that releases its device and makes it again: the device suite
// answers the new device's queue, and the effect renders on it.
TEST_P(GpuHost, ADeviceReleasedAndMadeAgainAnswersItsNewQueue) {
    auto shared = device_of(GetParam());
    // Unlike device_of, this makes a device separate from the process-wide one, so that releasing
    // it leaves the shared device to the other tests.
    const auto releasable = [&] {
        auto made = GpuDevice::MakeReleasable(GetParam());
        if (!made) ADD_FAILURE() << made.error().message();
        return made ? *made : nullptr;
    };
    std::shared_ptr<GpuDevice> device = releasable();
    ASSERT_TRUE(device);
    EXPECT_NE(device, shared);
    EXPECT_NE(device->queue(), shared->queue());
    host_->add_gpu_device(device);
    const int32_t framework = device->effect_framework_code();
    host_->global_setup();
    host_->params_setup();
    ParamArray params = host_->default_params();
    // The second round starts on the device remade at the end of the first, so set-up, render and
    // set-down all run on the new queue too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(host_->gpu_device_setup(framework, 0).error, PF_Err_NONE);
        {
            // The inner block ends the worlds before the set-down, so no buffer outlives its
            // device and nothing they hold stands in the way when Remake asks for a sole owner.
            auto input = World::Make(PixelLayout::gpu_bgra32f, WorldShape{4, 3}, device);
            auto output = World::Make(PixelLayout::gpu_bgra32f, WorldShape{4, 3}, device);
            fill(*input);
            SmartRenderCall call;
            call.gpu = true;
            call.input = input.get();
            call.output = output.get();
            call.what_gpu = framework;
            EXPECT_EQ(host_->smart_render(params, call).error, PF_Err_NONE);
            EXPECT_EQ(output->bytes(), input->bytes());
        }
        EXPECT_EQ(host_->gpu_device_setdown(framework, 0).error, PF_Err_NONE);
        // Only the device's last owner may release it.
        EXPECT_FALSE(GpuDevice::Remake(device));
        // Emptying slot 0 drops the host's share. The Remake that was just refused left the
        // pointer intact, so the same call can now succeed.
        host_->set_gpu_device(0, nullptr);
        auto remade = GpuDevice::Remake(device);
        ASSERT_TRUE(remade) << remade.error().message();
        EXPECT_EQ(device, nullptr);
        // Success has emptied the caller's pointer, so it is set again here and the device goes
        // back into slot 0. The result object dies with the round and is no extra owner in the
        // next one.
        device = *remade;
        EXPECT_NE(device->context(), nullptr);
        host_->set_gpu_device(0, device);
    }
}

// The second host's GPU filter: the entry's index rule, the seven suites, the
// frame queries and the parameters read through the video segment suite from
// the effect path's parameter array.
TEST_P(GpuHost, GpuFilterOfTheSecondHost) {
    auto device = device_of(GetParam());
    ASSERT_TRUE(device);
    host_->add_gpu_device(device);
    host_->set_application_id(PF_APPL_ID_SECOND_HOST);

    const Host::FilterEntryResult first = host_->gpu_filter_startup(0);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.info.interface_version, 2u);
    EXPECT_EQ(std::vector<uint8_t>(first.info.reserved, first.info.reserved + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(host_->gpu_filter_startup(-1).index, 0);
    // The fake has one filter, so index 1 is past the end, while -1 above is answered as index 0.
    // Even on this error the callbacks are filled in; only the result tells that there is no
    // filter.
    const Host::FilterEntryResult beyond = host_->gpu_filter_startup(1);
    EXPECT_EQ(beyond.result, PrGPUFilter_Err_NO_MORE_FILTERS);
    EXPECT_EQ(beyond.info.interface_version, 0xEEEEEEEEu) << "the information record stays unwritten";
    EXPECT_NE(beyond.callbacks.render, nullptr);

    GpuFilterInstance instance;
    calls();
    effect_log();
    // The 7 identifies the instance to the host and returns as the first number of the get_param
    // call checked below.
    ASSERT_EQ(host_->create_filter_instance(instance, 0, 7), 0);
    EXPECT_TRUE(instance.created);
    EXPECT_NE(instance.record.private_data, nullptr);
    EXPECT_EQ(effect_log(), Lines{vorlance::format_string("filter framework %d", device->filter_framework_code())});
    EXPECT_EQ(calls(), (Lines{"get_basic_suite", "acquire_suite MediaCore GPU Device Suite 2",
                              "acquire_suite MediaCore GPU Image Processing Suite 1",
                              "acquire_suite Premiere Memory Manager Suite 4", "acquire_suite Premiere PPix Suite 1",
                              "acquire_suite Premiere PPix 2 Suite 3", "acquire_suite PF Transition Suite 2",
                              "acquire_suite MediaCore Video Segment Suite 9",
                              "MediaCore GPU Device Suite.get_device_info 2 0"}));

    host_->params_setup();
    ParamArray params = host_->default_params();
    // The filter's parameter numbers are one lower than the array's: entries 2, 3 and 4 are logged
    // as 1, 2 and 3. Pop-up choices shift as well, from 3 in the array to 2 in the filter, and the
    // cleared checkbox is read as byte 0.
    params.set_float(2, 12.5);
    params.set_popup(3, 3);
    params.set_checkbox(4, false);
    auto input = World::Make(PixelLayout::gpu_bgra16f, WorldShape{4, 3}, device);
    auto output = World::Make(PixelLayout::gpu_bgra16f, WorldShape{4, 3}, device);
    fill(*input);
    calls();
    effect_log();
    EXPECT_EQ(host_->render_filter_frame(instance, params, {input.get()}, *output, 4000), 0);
    EXPECT_EQ(output->pixels(), input->pixels());
    const Lines log = effect_log();
    ASSERT_EQ(log.size(), 5u);
    // 32 is what a row of 4 pixels takes with four half floats each: 4 x 8 bytes, without padding.
    EXPECT_EQ(log[0], vorlance::format_string("frame 0x%08x 32 4x3", PrPixelFormat_GPU_BGRA_4444_16f));
    EXPECT_EQ(Lines(log.begin() + 1, log.begin() + 4),
              (Lines{"param 1 float 12.5", "param 2 int 2", "param 3 byte 0"}));
    const Lines recorded = calls();
    EXPECT_EQ(recorded[3], "MediaCore Video Segment Suite.get_param 7 1 4000");

    EXPECT_EQ(host_->call_filter_optional(instance, false), PrGPUFilter_Err_NOT_PROVIDED);
    EXPECT_EQ(host_->call_filter_optional(instance, true), PrGPUFilter_Err_NOT_PROVIDED);
    EXPECT_EQ(host_->dispose_filter_instance(instance), 0);
    EXPECT_EQ(instance.record.private_data, nullptr);
    EXPECT_EQ(host_->gpu_filter_shutdown(), 0);

    // Without the video segment suite the fake refuses the instance and
    // keeps nothing.
    host_->set_suite_mode(PrSuite_VIDEO_SEGMENT_SUITE_NAME, SuiteMode::absent);
    GpuFilterInstance refused;
    EXPECT_EQ(host_->create_filter_instance(refused, 0), PrGPUFilter_Err_NOT_PROVIDED);
    EXPECT_FALSE(refused.created);
    EXPECT_EQ(refused.record.private_data, nullptr);
}

// The framework's name becomes the end of the test name, so it must be unique and hold only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Frameworks, GpuHost, ::testing::Values(GpuFramework::opencl, GpuFramework::cuda),
                         [](const auto& info) { return framework_name(info.param); });

}  // namespace
}  // namespace vorlance::testhost
