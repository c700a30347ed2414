// Channel buffers: their sizes, the split into buffers with and without a
// transform, and the join back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance {
namespace {

const void* make_queue(int device = 0) {
    return test::queue(device);
}

const std::array<bool, 4> all_active{true, true, true, true};
// Value-initialised, so both axes take the defaults of Scale. The round-trip test expects 37 * 23
// values per channel from it, which holds only while those defaults mean full size.
const std::array<ChannelsDesc::Scale, 4> unit_scale{};

// Refills texels with four floats per texel, row by row, and uploads the same values, so the
// caller keeps a host copy to compare with. Whatever texels held before is overwritten. Tests that
// take logarithms or powers pass a low bound above zero.
std::shared_ptr<TextureHolder> random_texture(const void* queue, size_t w, size_t h, std::vector<float>& texels,
                                              float low = 0.f, float high = 1.f) {
    // The seed depends on the size alone, so a failure repeats with the same values. Two textures
    // of equal size and range also get equal contents: 16 x 8 seeds with 16 * 131 + 8 = 2104 each
    // time.
    std::mt19937 random(static_cast<unsigned>(w * 131 + h));
    std::uniform_real_distribution<float> values(low, high);
    texels.resize(w * h * 4);
    for (float& v : texels) v = values(random);
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    return TextureHolder::Make(queue, desc, texels.data());
}

// The floats of one channel buffer. Channel buffers are device-only, and the
// OpenCL build refuses to read them from the host, so the buffer goes through
// the device: joined without a transform into a texture of the channel's own
// size, each of its values lands unchanged in component c of one texel.
std::vector<float> floats_of(const std::shared_ptr<ChannelsHolder>& channels, unsigned c) {
    const size_t width = channels->get_width(c);
    const size_t height = channels->get_height(c);
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.type = TextureDesc::i2d;  // the join kernel writes a 2D texture, also of one row
    auto target = TextureHolder::Make(test::queue(), desc);
    // The channels may hold values that already went through a curve. With the output side
    // switched off the join adds no second one, so callers see what the split stored.
    ChannelsTransform as_is;
    as_is.output_enabled = false;
    std::make_shared<ChannelsOutput>(test::queue(), target, channels, as_is, true, "")->process();
    std::vector<float> texels;
    // EXPECT and not ASSERT, because ASSERT expands to a plain return, which does not compile in a
    // function that returns a vector.
    EXPECT_EQ(target->get_bytes(texels).code(), 0);
    std::vector<float> values(width * height);
    // Texels are interleaved by four, so value i of channel c sits at i * 4 + c: value 4 of
    // channel 2 is float 18. The other three components are ignored, as their channels may have
    // another size.
    for (size_t i = 0; i < values.size(); ++i) values[i] = texels[i * 4 + c];
    return values;
}

class Channels : public testing::Test {
protected:
};

TEST_F(Channels, HolderSizesFollowTheScalesAndTheActiveFlags) {
    const void* queue = make_queue();
    ChannelsDesc desc;
    desc.width = 1920;
    desc.height = 1080;
    desc.scale = {{{1.f, 1.f}, {0.5f, 0.5f}, {0.25f, 0.25f}, {1.f, 1.f}}};
    const auto holder = ChannelsHolder::Make(queue, desc, all_active);
    // Each extent is the full one times the channel's scale: 1920 * 0.25 = 480 and 1080 * 0.25 =
    // 270, so channel 2 takes 480 * 270 * 4 = 518400 bytes. These products are whole numbers, so
    // rounding is not covered here.
    const size_t widths[] = {1920, 960, 480, 1920};
    const size_t heights[] = {1080, 540, 270, 1080};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(holder->get_width(i), widths[i]);
        EXPECT_EQ(holder->get_height(i), heights[i]);
        // ASSERT, since the next line dereferences the buffer.
        ASSERT_TRUE(holder->get_channel(i));
        EXPECT_EQ(holder->get_channel(i)->get_length(), widths[i] * heights[i] * sizeof(float));
    }
    EXPECT_EQ(holder->size(), 4u);
    EXPECT_EQ(holder->get_scale(1).x, 0.5f);
    EXPECT_EQ(holder->get_desc().width, 1920u);

    // A channel of scale 0 gets no buffer, the ones after it still do; an
    // inactive channel gets none either.
    desc.scale[1] = {0.f, 1.f};
    // Two different reasons in one holder: channel 1 has a zero x scale although its y scale is 1,
    // while channel 2 has a usable scale of 0.25 but is inactive.
    const auto sparse = ChannelsHolder::Make(queue, desc, {true, true, false, true});
    EXPECT_TRUE(sparse->get_channel(0));
    EXPECT_FALSE(sparse->get_channel(1));
    EXPECT_FALSE(sparse->get_channel(2));
    EXPECT_TRUE(sparse->get_channel(3));

    try {
        holder->get_width(4);
        FAIL();
    } catch (const std::out_of_range& e) {
        // Compared word for word: rewording the error, or leaving it to a standard library whose
        // message reads differently, breaks this check.
        EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
    }
    EXPECT_THROW(holder->get_channel(7), std::out_of_range);

    // Channel 1 still has its zero scale from above, which Make accepted, so the negative x scale
    // is what must raise the error.
    desc.scale[2] = {-0.5f, 1.f};
    EXPECT_THROW(ChannelsHolder::Make(queue, desc, all_active), std::invalid_argument);
}

// At full scale and with a default transform nothing is resampled or computed, so the floats are
// compared for equality and not within a tolerance. Width and height differ, so mixing them up
// would misplace values.
TEST_F(Channels, SplitAndJoinAtFullScaleRoundTripExactly) {
    const void* queue = make_queue();
    std::vector<float> texels;
    const auto source = random_texture(queue, 37, 23, texels);
    auto input = std::make_shared<ChannelsInput>(queue, source, ChannelsTransform{}, unit_scale, all_active, true, "");
    input->process();
    const auto channels = input->get_channels();
    ASSERT_TRUE(channels);
    for (unsigned i = 0; i < 4; ++i) {
        const auto values = floats_of(channels, i);
        ASSERT_EQ(values.size(), 37u * 23u);
        for (size_t t = 0; t < values.size(); ++t) ASSERT_EQ(values[t], texels[t * 4 + i]) << "channel " << i;
    }

    TextureDesc desc = source->get_desc();
    // Known zeros in the destination make a join that skipped texels or a component show up in the
    // comparison below.
    std::vector<float> zeros(texels.size(), 0.f);
    const auto destination = TextureHolder::Make(queue, desc, zeros.data());
    std::make_shared<ChannelsOutput>(queue, destination, channels, ChannelsTransform{}, true, "")->process();
    std::vector<float> joined;
    ASSERT_EQ(destination->get_bytes(joined).code(), 0);
    EXPECT_EQ(joined, texels);
}

// Follows the life of the buffers: none before the first process(), kept when the new source has
// the same size, dropped as soon as set_source sees another size, and made again by the next
// process().
TEST_F(Channels, BuffersAreKeptForSourcesOfTheSameSize) {
    const void* queue = make_queue();
    std::vector<float> texels;
    // The three calls share texels because its contents do not matter here; only the sizes of the
    // textures do.
    const auto first = random_texture(queue, 16, 8, texels);
    const auto same_size = random_texture(queue, 16, 8, texels);
    const auto other_size = random_texture(queue, 12, 8, texels);
    auto input = std::make_shared<ChannelsInput>(queue, first, ChannelsTransform{}, unit_scale, all_active, true, "");
    EXPECT_FALSE(input->get_channels());
    input->process();
    const auto holder = input->get_channels();

    input->set_source(same_size);
    // Comparing shared pointers compares identity: the very same holder must remain, not an equal
    // one made anew.
    EXPECT_EQ(input->get_channels(), holder);
    input->set_source(other_size);
    EXPECT_FALSE(input->get_channels());
    input->process();
    ASSERT_TRUE(input->get_channels());
    EXPECT_EQ(input->get_channels()->get_width(0), 12u);
    // The caller's holder lives on with its buffers.
    EXPECT_EQ(holder->get_width(0), 16u);

    // The input never has a destination, the output never a source.
    input->set_destination(first);
    EXPECT_FALSE(input->get_destination());
    auto output = std::make_shared<ChannelsOutput>(queue, first, holder, ChannelsTransform{}, true, "");
    output->set_source(first);
    EXPECT_FALSE(output->get_source());
}

// Checks the split against the same curves computed on the host. Each case runs twice on one input
// object, first with the transform and then with its input side switched off.
TEST_F(Channels, TransformsGiveTheCurvesValues) {
    const void* queue = make_queue();
    std::vector<float> texels;
    // The lower bound of 0.05 keeps log2 finite for the inverse log case.
    const auto source = random_texture(queue, 9, 7, texels, 0.05f, 1.f);
    struct Case {
        VRLN_TransformType type;
        VRLN_TransformDirection direction;
        float slope, offset;
        std::function<float(float)> curve;
    };
    // With slope 4 and offset 2 the log pair undoes itself: forward takes 0.5 to exp2(0.5 * 4 - 2)
    // = 1, and inverse takes 1 back to (0 + 2) / 4 = 0.5. The power cases carry an offset of 9
    // that their curves leave out, so a kernel that used it would fail.
    const Case cases[] = {
        {VRLN_log_linear, VRLN_Forward, 4.f, 2.f, [](float v) { return std::exp2(v * 4.f - 2.f); }},
        {VRLN_log_linear, VRLN_Inverse, 4.f, 2.f, [](float v) { return (std::log2(v) + 2.f) / 4.f; }},
        {VRLN_log_linear, VRLN_Forward, 0.f, 2.f, [](float v) { return v; }},  // slope 0: unchanged
        {VRLN_log_linear, VRLN_None, 4.f, 2.f, [](float v) { return v; }},
        {VRLN_pow_linear, VRLN_Forward, 2.2f, 9.f, [](float v) { return std::pow(v, 2.2f); }},
        {VRLN_pow_linear, VRLN_Inverse, 2.2f, 9.f, [](float v) { return std::pow(v, 1.f / 2.2f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " direction " << c.direction << " slope " << c.slope);
        ChannelsTransform transform;
        transform.type = c.type;
        transform.direction = c.direction;
        transform.slope = {c.slope, c.slope, c.slope, 0.f};
        transform.offset = {c.offset, c.offset, c.offset, 0.f};
        // Channels 1 and 3 stay off, so every case also checks that a disabled channel keeps its
        // raw values next to transformed ones.
        transform.enabled = {true, false, true, false};
        auto input = std::make_shared<ChannelsInput>(queue, source, transform, unit_scale, all_active, true, "");
        input->process();
        for (unsigned i = 0; i < 4; ++i) {
            const auto values = floats_of(input->get_channels(), i);
            for (size_t t = 0; t < values.size(); ++t) {
                const float raw = texels[t * 4 + i];
                const float expected = transform.enabled[i] ? c.curve(raw) : raw;
                // The tolerance is absolute up to a magnitude of 1 and relative above it: an
                // expected value of 4 allows 8e-6, one of 0.3 allows 2e-6.
                ASSERT_NEAR(values[t], expected, 2e-6f * std::max(1.f, std::fabs(expected))) << "channel " << i;
            }
        }

        // With the input side switched off every channel is split as it is.
        transform.input_enabled = false;
        // The buffers still hold the curve's values until process() runs again. Channel 0 is read
        // because it is enabled, so there the switch makes a difference.
        input->set_transform(transform);
        input->process();
        const auto red = floats_of(input->get_channels(), 0);
        for (size_t t = 0; t < red.size(); ++t) ASSERT_EQ(red[t], texels[t * 4]);
    }
}

TEST_F(Channels, JoinAppliesTheReverseDirection) {
    const void* queue = make_queue();
    std::vector<float> texels;
    const auto source = random_texture(queue, 11, 5, texels, 0.05f, 1.f);
    ChannelsTransform forward;
    forward.type = VRLN_log_linear;
    forward.direction = VRLN_Inverse;  // into the log domain
    // These values send 0.5 to (log2(0.5) + 6) / 0.25 = 20 in the split, and the join brings it
    // back as exp2(20 * 0.25 - 6) = 0.5.
    forward.slope = {0.25f, 0.25f, 0.25f, 0.25f};
    forward.offset = {6.f, 6.f, 6.f, 6.f};
    forward.enabled = {true, true, true, false};
    auto input = std::make_shared<ChannelsInput>(queue, source, forward, unit_scale, all_active, true, "");
    input->process();

    // Only the direction changes. Slope, offset and the enabled flags must match the split, or the
    // join would not undo it.
    ChannelsTransform back = forward;
    back.direction = VRLN_Forward;
    const auto destination = TextureHolder::Make(queue, source->get_desc());
    std::make_shared<ChannelsOutput>(queue, destination, input->get_channels(), back, true, "")->process();
    std::vector<float> joined;
    ASSERT_EQ(destination->get_bytes(joined).code(), 0);
    // The logarithm and the exponential both round, so equality cannot be asked for as in the
    // plain round trip.
    for (size_t i = 0; i < texels.size(); ++i) ASSERT_NEAR(joined[i], texels[i], 1e-5f) << i;
}

TEST_F(Channels, ReducedBuffersAreResampledBothWays) {
    const void* queue = make_queue();
    std::vector<float> texels(40 * 20 * 4, 0.5f);
    TextureDesc desc;
    desc.width = 40;
    desc.height = 20;
    const auto flat = TextureHolder::Make(queue, desc, texels.data());
    std::array<ChannelsDesc::Scale, 4> half_scale{};
    // Only channel 2 is reduced; the others keep the default scale, so the join has to combine
    // buffers of different sizes.
    half_scale[2] = {0.5f, 0.5f};
    auto input = std::make_shared<ChannelsInput>(queue, flat, ChannelsTransform{}, half_scale, all_active, true, "");
    input->process();
    EXPECT_EQ(input->get_channels()->get_width(2), 20u);
    EXPECT_EQ(input->get_channels()->get_height(2), 10u);
    // A flat image stays flat through the bilinear split, and away from the
    // border through the cubic join (a B-spline reproduces constants).
    for (float v : floats_of(input->get_channels(), 2)) ASSERT_NEAR(v, 0.5f, 1e-6f);
    const auto destination = TextureHolder::Make(queue, desc, texels.data());
    std::make_shared<ChannelsOutput>(queue, destination, input->get_channels(), ChannelsTransform{}, true, "")
        ->process();
    std::vector<float> joined;
    ASSERT_EQ(destination->get_bytes(joined).code(), 0);
    // Leaves out four texels on each side, which is two samples of the half-size buffer, the reach
    // of a cubic kernel. The index picks component 2: x = 4, y = 4 reads float (4 * 40 + 4) * 4 +
    // 2 = 658.
    for (size_t y = 4; y < 16; ++y)
        for (size_t x = 4; x < 36; ++x) ASSERT_NEAR(joined[(y * 40 + x) * 4 + 2], 0.5f, 1e-5f) << x << "," << y;
}

TEST_F(Channels, MissingTexturesOrBuffersAreNamedErrors) {
    const void* queue = make_queue();
    // Construction accepts the null texture; the error is due when process() runs.
    auto input = std::make_shared<ChannelsInput>(queue, nullptr, ChannelsTransform{}, unit_scale, all_active, true, "");
    EXPECT_THROW(input->process(), std::runtime_error);
    try {
        input->process();
    } catch (const std::runtime_error& e) {
        // Only the kernel's name has to appear, so the rest of the message may change freely.
        EXPECT_NE(std::string(e.what()).find("image_to_one_channel"), std::string::npos) << e.what();
    }
    std::vector<float> texels;
    const auto texture = random_texture(queue, 4, 4, texels);
    auto output = std::make_shared<ChannelsOutput>(queue, texture, nullptr, ChannelsTransform{}, true, "");
    try {
        output->process();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("one_channel_to_image"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vorlance
