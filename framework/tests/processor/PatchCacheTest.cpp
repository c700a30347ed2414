// The patch texture cache and the pinned choices of frozen damage, on the
// backend this program is linked with, with real PNG files written by OpenCV.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "TextureSupport.h"
#include "vorlance/damage/PatchCache.h"

namespace vorlance {
namespace {

std::shared_ptr<states::PatchImage> png_image(int width, int height, uint64_t bundle_hash = 1) {
    cv::Mat pixels(height, width, CV_8UC3, cv::Scalar(10, 200, 30));
    auto image = std::make_shared<states::PatchImage>();
    EXPECT_TRUE(cv::imencode(".png", pixels, image->data));
    image->bundle_hash = bundle_hash;
    image->width = width;
    image->height = height;
    image->channels = 4;
    return image;
}

TEST(PatchTextureCache, DecodesOncePerQueueAndImage) {
    const auto cache = make_patch_cache();
    const auto image = png_image(8, 4);
    const auto first = cache->get_texture(test::queue(), image, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_width(), 8u);
    EXPECT_EQ(first->get_height(), 4u);
    const auto pixels = test::floats_of(first);
    EXPECT_NEAR(pixels[1], 200.0f / 256.0f, 1e-6f);  // green of the BGR (10, 200, 30)
    // The same image again, under another index: the same texture.
    EXPECT_EQ(cache->get_texture(test::queue(), image, 3), first);
    EXPECT_EQ(cache->get_texture(test::queue(), image, 9), first);
    EXPECT_EQ(cache->size(), 1u);
    // An image with equal bytes but another identity, and another queue,
    // are entries of their own.
    const auto twin = png_image(8, 4);
    const auto second = cache->get_texture(test::queue(), twin, 3);
    EXPECT_NE(second, first);
    const auto other_queue = cache->get_texture(test::fresh_queue(), image, 3);
    ASSERT_TRUE(other_queue);
    EXPECT_NE(other_queue, first);
    EXPECT_EQ(cache->size(), 3u);
}

// A queue's release notice drops its textures: the queue made again, perhaps
// at the same address, decodes its own, which holds the picture.
TEST(PatchTextureCache, AReleasedQueuesTexturesGoAndTheNextQueueDecodesItsOwn) {
    const auto cache = make_patch_cache();
    const auto image = png_image(8, 4);
    test::OwnQueue own;
    const auto kept = cache->get_texture(test::queue(), image, 0);  // another queue's entry stays
    auto first = cache->get_texture(own.get(), image, 0);
    ASSERT_TRUE(first);
    const std::vector<float> pixels = test::floats_of(first);
    first.reset();
    EXPECT_EQ(cache->size(), 2u);

    own.remake();
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_EQ(cache->get_texture(test::queue(), image, 0), kept);
    const auto second = cache->get_texture(own.get(), image, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->get_command_queue(), own.get());
    EXPECT_EQ(test::floats_of(second), pixels);
    EXPECT_EQ(cache->size(), 2u);
}

TEST(PatchTextureCache, NothingToDecodeGivesAnEmptyHandleAndStoresNothing) {
    const auto cache = make_patch_cache();
    EXPECT_FALSE(cache->get_texture(test::queue(), nullptr, 0));
    auto empty = std::make_shared<states::PatchImage>();
    EXPECT_FALSE(cache->get_texture(test::queue(), empty, 0));
    auto broken = png_image(8, 8);
    broken->data.resize(broken->data.size() / 2);  // the header survives, the pixels do not
    EXPECT_FALSE(cache->get_texture(test::queue(), broken, 0));
    EXPECT_FALSE(cache->get_texture(test::queue(), broken, 0));  // tried again, fails again
    auto garbage = std::make_shared<states::PatchImage>();
    garbage->data = {1, 2, 3, 4, 5};
    EXPECT_FALSE(cache->get_texture(test::queue(), garbage, 0));
    EXPECT_EQ(cache->size(), 0u);
}

TEST(PatchTextureCache, ThreadsShareOneEntry) {
    const auto cache = make_patch_cache();
    const auto image = png_image(16, 16);
    std::vector<std::shared_ptr<TextureHolder>> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) results[i] = cache->get_texture(test::queue(), image, k);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(cache->size(), 1u);
    // Threads that missed together may each have stored theirs; once settled,
    // every lookup answers the entry.
    const auto settled = cache->get_texture(test::queue(), image, 0);
    for (const auto& r : results) ASSERT_TRUE(r);
    EXPECT_EQ(cache->get_texture(test::queue(), image, 1), settled);
}

states::PatchState layer(const char* id) {
    states::PatchState state;
    state.id = id;
    return state;
}

TEST(PatchChoiceCache, KeysOnIdSlotAndTheWholeSliderValues) {
    using Cache = impl::patch_params_cache;
    auto a = layer("dust");
    auto b = a;
    a.scale.value = 50.2f;
    b.scale.value = 50.9f;
    EXPECT_EQ(Cache::make_key(a, 0), Cache::make_key(b, 0));
    b.scale.value = 51.0f;
    EXPECT_NE(Cache::make_key(a, 0), Cache::make_key(b, 0));
    b = a;
    b.amount.value = 100.0f;
    b.opacity.value = 3.0f;
    b.chromaticity.value = 7.0f;
    EXPECT_EQ(Cache::make_key(a, 0), Cache::make_key(b, 0));
    EXPECT_NE(Cache::make_key(a, 0), Cache::make_key(a, 1));
    EXPECT_NE(Cache::make_key(a, 0), Cache::make_key(layer("hairs"), 0));
    // Settings that a folded key could trade for each other stay apart:
    // size balance 10 and negative balance 1 (10 x 1000 = 1 x 10000).
    auto c = layer("dust");
    auto d = layer("dust");
    c.size_balance.value = 10.0f;
    c.negative_balance.value = 0.0f;
    d.size_balance.value = 0.0f;
    d.negative_balance.value = 1.0f;
    EXPECT_NE(Cache::make_key(c, 0), Cache::make_key(d, 0));
    // Values without a whole-number part that converts count as 0.
    auto e = layer("dust");
    e.scale.value = -4.0f;
    auto f = layer("dust");
    f.scale.value = std::numeric_limits<float>::quiet_NaN();
    auto g = layer("dust");
    g.scale.value = 0.0f;
    EXPECT_EQ(Cache::make_key(e, 2), Cache::make_key(g, 2));
    EXPECT_EQ(Cache::make_key(f, 2), Cache::make_key(g, 2));
}

TEST(PatchChoiceCache, TheFirstOfferStaysForItsKey) {
    const auto cache = make_patch_params_cache();
    const auto dust = layer("dust");
    EXPECT_EQ(cache->get_count(7, dust, 0), 7);
    EXPECT_EQ(cache->get_count(3, dust, 0), 7);
    EXPECT_EQ(cache->get_count(3, dust, 1), 3);
    EXPECT_EQ(cache->get_count(5, layer("hairs"), 0), 5);

    patch_params_t first;
    first.position = {0.25f, 0.75f};
    first.angle = 1.5f;
    patch_params_t later = first;
    later.position = {0.5f, 0.5f};
    EXPECT_EQ(cache->get_params(first, dust, 0), first);
    EXPECT_EQ(cache->get_params(later, dust, 0), first);
    EXPECT_EQ(cache->get_params(later, dust, 4), later);
    // Counts and records are kept apart.
    EXPECT_EQ(cache->get_count(9, dust, 4), 9);
}

}  // namespace
}  // namespace vorlance
