// The gate cache over tiny synthetic gate formats on the backend this test
// program is linked with: when it resets and when it keeps its frames, the
// frame choice under a seeded engine, the prepared frame (fit, flip, defocus,
// the four pieces), failures, and several render threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "SyntheticGates.h"
#include "TextureSupport.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/image/FastBlur.h"
#include "vorlance/image/GateCache.h"

namespace vorlance {
namespace {

using test::floats_of;

TextureDesc size(size_t width, size_t height) {
    TextureDesc d = test::texture_desc(width, height, 1, TextureDesc::rgba32float);
    d.type = TextureDesc::i2d;
    return d;
}

states::Overscan gate_state(bool static_gate = true, int perforation_mode = 0) {
    states::Overscan s;
    s.id = "synthetic";
    s.gate_shape_id = "shape";
    s.static_gate = static_gate;
    s.perforation_mode = perforation_mode;
    return s;
}

// The frame a split or strip was cut from, by the red of its first texel.
int number_of(const std::shared_ptr<TextureHolder>& t) {
    return test::frame_number(floats_of(t)[0]);
}

struct Fixture : ::testing::Test {
    data::FrameTable gates = test::numbered_frames(4, 32, 16);
    data::FrameTable strips_a = test::numbered_frames(3, 4, 16);
    data::FrameTable strips_b = test::numbered_frames(5, 4, 16);
    std::shared_ptr<OverscanBundleDefinition> bundle = test::synthetic_bundle("synthetic", gates, strips_a, strips_b);
    GateCache cache = make_gates_cache();

    void SetUp() override {
        GateRandomEngine::instance().seed(20240611);
        cache.set_bundle(bundle);
        cache.set_state(gate_state());
    }
    std::shared_ptr<OverscanSplit> gate() { return cache.get_gate(test::queue(), size(32, 16), false); }
    std::shared_ptr<PerfSplit> strip() { return cache.get_perforation(test::queue(), size(8, 16), true); }
};

using GateCacheTest = Fixture;

TEST_F(GateCacheTest, ResetsOnlyWhenTheGateWouldChange) {
    const auto first = gate();
    ASSERT_TRUE(first);
    EXPECT_EQ(gate(), first);  // static gate, cached
    // Another object with the same id keeps everything.
    cache.set_bundle(std::make_shared<OverscanBundleDefinition>(*bundle));
    EXPECT_EQ(gate(), first);
    // Enabled is not compared; exposure within 0.001 is equal.
    states::Overscan s = gate_state();
    s.enabled = true;
    cache.set_state(s);
    EXPECT_EQ(gate(), first);
    s.exposure = 0.0009f;
    cache.set_state(s);
    EXPECT_EQ(gate(), first);
    EXPECT_EQ(cache.get_impl()->gate_entry_count(), 1u);
    // 0.001 away resets, and so does -0.001 from there.
    for (const float exposure : {0.0019f, -0.0001f}) {
        s.exposure = exposure;
        cache.set_state(s);
        EXPECT_EQ(cache.get_impl()->gate_entry_count(), 0u);
        EXPECT_EQ(cache.get_impl()->last_gate_index(), -1);
        EXPECT_NE(gate(), first);
    }
    // Another id resets; an empty bundle means none.
    cache.set_bundle(test::synthetic_bundle("other", gates, strips_a, strips_b));
    EXPECT_EQ(cache.get_impl()->gate_entry_count(), 0u);
    cache.set_bundle(nullptr);
    EXPECT_FALSE(gate());
    EXPECT_FALSE(strip());
    cache.set_bundle(bundle);
    EXPECT_TRUE(gate());
}

TEST_F(GateCacheTest, NoFrameRepeatsAndAStaticGateStays) {
    cache.set_state(gate_state(false));
    int previous = -1;
    std::set<int> seen;
    for (int i = 0; i < 30; ++i) {
        const int n = number_of(gate()->left_strip);
        EXPECT_NE(n, previous) << i;
        EXPECT_EQ(n, cache.get_impl()->last_gate_index());
        seen.insert(n);
        previous = n;
    }
    EXPECT_EQ(seen.size(), 4u);
    for (const int mode : {0, 1}) {
        cache.set_state(gate_state(false, mode));
        int last = -1;
        for (int i = 0; i < 30; ++i) {
            const int n = number_of(strip()->texture);
            EXPECT_NE(n, last) << "mode " << mode << " draw " << i;
            last = n;
        }
    }
    // Static: the first frame after a reset stays, the strips keep changing.
    cache.set_state(gate_state(true));
    const int kept = number_of(gate()->left_strip);
    int last_strip = number_of(strip()->texture);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(number_of(gate()->left_strip), kept);
        const int n = number_of(strip()->texture);
        EXPECT_NE(n, last_strip);
        last_strip = n;
    }
}

TEST_F(GateCacheTest, ASeededEngineRepeatsItsFrames) {
    cache.set_state(gate_state(false));
    auto sequence = [&] {
        std::vector<int> out;
        for (int i = 0; i < 12; ++i) out.push_back(number_of(gate()->left_strip));
        for (int i = 0; i < 6; ++i) out.push_back(number_of(strip()->texture));
        return out;
    };
    GateRandomEngine::instance().seed(99);
    cache.reset();
    const auto a = sequence();
    GateRandomEngine::instance().seed(99);
    cache.reset();
    EXPECT_EQ(sequence(), a);
}

TEST_F(GateCacheTest, FirstStripAfterAResetIsNeverFrameZero) {
    for (const int mode : {0, 1}) {
        cache.set_state(gate_state(false, mode));
        for (uint64_t seed = 0; seed < 24; ++seed) {
            GateRandomEngine::instance().seed(seed);
            cache.reset();
            EXPECT_EQ(cache.get_impl()->last_perforation_index(), 0);
            EXPECT_NE(number_of(strip()->texture), 0) << "mode " << mode << " seed " << seed;
        }
    }
}

TEST_F(GateCacheTest, OneFrameTablesAndStripsWithoutPerforations) {
    data::FrameTable single = test::numbered_frames(1, 32, 16);
    cache.set_bundle(test::synthetic_bundle("single", single, single, single));
    cache.set_state(gate_state(false));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(number_of(gate()->left_strip), 0);
    // Mode 2 right after a reset still hands out strips (the assembler draws
    // them at zero opacity), from the second table.
    cache.set_bundle(bundle);
    cache.set_state(gate_state(false, 2));
    for (int i = 0; i < 8; ++i) {
        const auto s = strip();
        ASSERT_TRUE(s && s->texture) << i;
        EXPECT_LT(number_of(s->texture), 5);
    }
    EXPECT_TRUE(gate());
}

TEST_F(GateCacheTest, PiecesOfThePreparedFrame) {
    // Texel (x, y) of the frame carries x and y, so every piece shows where it
    // was cut.
    data::FrameTable frame = {test::png_of(32, 16, [](int x, int y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 16), 0, 255};
    })};
    cache.set_bundle(test::synthetic_bundle("pieces", frame, strips_a, strips_b));
    const auto split = gate();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->desc.width, 32u);
    EXPECT_EQ(split->desc.height, 16u);
    struct Piece {
        std::shared_ptr<TextureHolder> texture;
        size_t width, height;
        int x0, y0;
    };
    for (const Piece& p : {Piece{split->left_strip, 8, 16, 0, 0}, Piece{split->right_strip, 8, 16, 24, 0},
                           Piece{split->top_strip, 16, 4, 8, 0}, Piece{split->bottom_strip, 16, 4, 8, 12}}) {
        ASSERT_TRUE(p.texture);
        EXPECT_EQ(p.texture->get_width(), p.width);
        EXPECT_EQ(p.texture->get_height(), p.height);
        const auto texels = floats_of(p.texture);
        for (size_t y = 0; y < p.height; ++y)
            for (size_t x = 0; x < p.width; ++x) {
                const float* t = &texels[(y * p.width + x) * 4];
                ASSERT_EQ(t[0], static_cast<float>((p.x0 + x) * 8) / 256.0f) << x << "," << y;
                ASSERT_EQ(t[1], static_cast<float>((p.y0 + y) * 16) / 256.0f) << x << "," << y;
            }
    }
    // Flip mirrors the frame before it is cut: the left piece shows the right edge.
    states::Overscan flipped = gate_state();
    flipped.flip = true;
    cache.set_state(flipped);
    EXPECT_EQ(floats_of(gate()->left_strip)[0], 31.0f * 8.0f / 256.0f);
}

// A queue's release notice drops the frames prepared for it: the queue made
// again, perhaps at the same address, prepares its own, which show the same
// (static) gate.
TEST_F(GateCacheTest, AReleasedQueuesFramesGoAndTheNextQueuePreparesItsOwn) {
    test::OwnQueue own;
    const auto kept = gate();  // another queue's frames stay
    ASSERT_TRUE(kept && strip());
    auto first = cache.get_gate(own.get(), size(32, 16), false);
    ASSERT_TRUE(first && cache.get_perforation(own.get(), size(8, 16), true));
    const int frame = number_of(first->left_strip);
    first.reset();
    const auto& impl = *cache.get_impl();
    EXPECT_EQ(impl.gate_entry_count(), 2u);
    EXPECT_EQ(impl.perforation_entry_count(), 2u);

    own.remake();
    EXPECT_EQ(impl.gate_entry_count(), 1u);
    EXPECT_EQ(impl.perforation_entry_count(), 1u);
    EXPECT_EQ(gate(), kept);
    const auto second = cache.get_gate(own.get(), size(32, 16), false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->left_strip->get_command_queue(), own.get());
    EXPECT_EQ(number_of(second->left_strip), frame);
}

TEST_F(GateCacheTest, FittingAndDefocus) {
    // A frame of another height is fitted to the picture's width times the
    // zoom (1 at scale 0) keeping its aspect; one of the picture's height is
    // kept whatever its width.
    EXPECT_EQ(cache.get_gate(test::queue(), size(64, 20), false)->desc.width, 64u);
    EXPECT_EQ(cache.get_gate(test::queue(), size(64, 20), false)->desc.height, 32u);
    EXPECT_EQ(cache.get_gate(test::queue(), size(100, 16), false)->desc.width, 32u);
    // A strip is fitted to the piece's height.
    EXPECT_EQ(cache.get_perforation(test::queue(), size(8, 32), true)->texture->get_height(), 32u);

    // Defocus 100 over a frame whose smaller side is 16 with a reference
    // size of 64: radius 25 * 16 / 64 = 6.25.
    data::FrameTable edge = {test::png_of(32, 16, [](int x, int) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x < 16 ? 0 : 255), 0, 0, 255};
    })};
    auto defocused = test::synthetic_bundle("edge", edge, strips_a, strips_b);
    defocused->shapes[0].state.reference_size = 64;
    cache.set_bundle(defocused);
    states::Overscan s = gate_state();
    s.gate_defocus.value = 100.0f;
    cache.set_state(s);
    const auto blurred = gate();
    TextureInput input(test::queue(), TextureDesc::rgba32float);
    ASSERT_FALSE(input.load_from_image(edge[0]));
    auto expected = input.get_texture();
    const auto sharp = floats_of(TextureHolder::Crop(expected, 0.25f, 0.25f, 0.0f, 0.75f));
    FastBlur(test::queue(), expected, expected, 6.25f, 1, true, "").process();
    const auto want = floats_of(TextureHolder::Crop(expected, 0.25f, 0.25f, 0.0f, 0.75f));
    const auto got = floats_of(blurred->top_strip);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6f) << i;
    EXPECT_NE(got, sharp);
    // Defocus 0 leaves the frame sharp.
    cache.set_state(gate_state());
    EXPECT_EQ(floats_of(gate()->top_strip), sharp);
}

TEST_F(GateCacheTest, AFrameThatDoesNotDecodeIsTriedAgain) {
    auto broken =
        std::make_shared<data::FrameTable>(data::FrameTable{data::EncodedImage{0x89, 'P', 'N', 'G', 1, 2, 3}});
    cache.set_bundle(test::synthetic_bundle("broken", broken, broken, broken));
    EXPECT_FALSE(gate());
    EXPECT_FALSE(strip());
    EXPECT_EQ(cache.get_impl()->gate_entry_count(), 0u);
    // Nothing was kept: once the bytes are good the same frame decodes.
    (*broken)[0] = gates[2];
    const auto split = gate();
    ASSERT_TRUE(split);
    EXPECT_EQ(number_of(split->left_strip), 2);
    EXPECT_TRUE(strip());
    // A missing gate shape gives nothing.
    states::Overscan s = gate_state();
    s.gate_shape_id = "no such shape";
    cache.set_state(s);
    EXPECT_FALSE(gate());
}

TEST_F(GateCacheTest, FourRenderThreads) {
    auto other = test::synthetic_bundle("other", gates, strips_b, strips_a);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                cache.set_bundle((t + i) % 3 == 0 ? other : bundle);
                states::Overscan s = gate_state(i % 2 == 0, i % 3);
                s.exposure = static_cast<float>(t % 2);
                cache.set_state(s);
                if (t == 3 && i % 5 == 0) cache.reset();
                const auto g = cache.get_gate(test::queue(), size(32, 16), false);
                if (g && (g->desc.width != 32 || !g->left_strip || g->left_strip->get_width() != 8)) ++failures;
                const auto p = cache.get_perforation(test::queue(), size(8, 16), true);
                if (p && (!p->texture || p->texture->get_height() != 16)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    cache.set_bundle(bundle);
    cache.set_state(gate_state());
    EXPECT_TRUE(gate());
}

}  // namespace
}  // namespace vorlance
