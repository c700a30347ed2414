// The damage patch catalogue, bundles and repository. Bundles are built from
// tables of real PNG files written by OpenCV, and from the compiled-in tables.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "ConcurrentReads.h"
#include "vorlance/damage/PatchRepository.h"
#include "vorlance/data/DamageTextures.h"
#include "vorlance/foundation/Hash.h"

namespace vorlance {
namespace {

using states::PatchBundle;
using states::PatchImageHandle;

// A grey PNG of the given size whose first pixel holds `mark`, so that the
// images of one size stay distinguishable after decoding.
data::EncodedImage png(int width, int height, int mark) {
    // OpenCV takes rows before columns, hence height first; swapped arguments would keep the area
    // but exchange width and height.
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    // The low byte goes into the first channel and the next byte into the second, so marks up to
    // 65535 fit. Mark 600 is stored as 88 and 2, since 2 * 256 + 88 = 600. PNG is lossless, so the
    // values survive encoding.
    image.at<cv::Vec3b>(0, 0) = cv::Vec3b(mark & 255, (mark >> 8) & 255, 0);
    std::vector<uint8_t> bytes;
    // A non-fatal check, because the fatal ASSERT forms return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    return bytes;
}

// Inverse of png(): decodes a record's bytes and joins the first pixel's two low channels back
// into the mark.
int mark_of(const PatchImageHandle& image) {
    // Wraps the encoded bytes as a one-row matrix without copying them. The cast is needed because
    // the constructor takes a non-const pointer; imdecode only reads from it.
    const cv::Mat bytes(1, static_cast<int>(image->data.size()), CV_8U, const_cast<uint8_t*>(image->data.data()));
    // Colour mode guarantees three 8-bit channels, which the Vec3b access below depends on.
    const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
    const auto pixel = decoded.at<cv::Vec3b>(0, 0);
    return pixel[0] | (pixel[1] << 8);
}

// The id doubles as the name; the other fields keep their defaults, as these tests only tell
// layers apart by id.
states::PatchState layer(const char* id) {
    states::PatchState state;
    state.id = id;
    state.name = id;
    return state;
}

// Gives a repeatable seed source: successive calls return seed, seed + 1 and so on. The lambda
// counts in its own copy, so two sources made from one number run through the same sequence.
PatchBundle::SeedSource fixed_seed(uint32_t seed) {
    return [seed]() mutable { return seed++; };
}

// Lists an area's records in the bundle's own order. It stops at get_count because a larger index
// wraps round and would list records twice.
std::vector<PatchImageHandle> group(const PatchBundle& bundle, uint64_t area) {
    std::vector<PatchImageHandle> images;
    for (uint64_t i = 0; i < bundle.get_count(area); ++i) images.push_back(bundle.get_image(area, i));
    return images;
}

TEST(PatchBundle, GroupsByPixelAreaAndTopsUp) {
    // Areas 16 (a 4 x 4 and two 2 x 8 images) and 64 (one 8 x 8 image).
    const data::ImageTable table = {png(4, 4, 1), png(8, 8, 2), png(2, 8, 3), png(2, 8, 4)};
    // The later checks read these arguments back: 7 is the tag, {0, 1} the types and 512 the most
    // images one area may hold.
    const PatchBundle bundle(layer("dust"), table, 7, {0, 1}, 512, fixed_seed(1));
    EXPECT_EQ(bundle.get_sizes(), (std::vector<uint64_t>{16, 64}));
    // The largest group sets the count for the whole bundle: area 16 has three images, so area 64
    // is filled up to three as well.
    EXPECT_EQ(bundle.get_max_count(), 3u);
    EXPECT_EQ(bundle.get_count(16), 3u);
    EXPECT_EQ(bundle.get_count(64), 3u);  // the single image, held three times
    EXPECT_EQ(bundle.get_count(100), 0u);

    const auto sixteen = group(bundle, 16);
    // The order within an area is shuffled, so marks are compared without order; a multiset still
    // shows a picture that is repeated or lost.
    std::multiset<int> marks;
    for (const auto& image : sixteen) marks.insert(mark_of(image));
    EXPECT_EQ(marks, (std::multiset<int>{1, 3, 4}));

    const auto topped = group(bundle, 64);
    ASSERT_EQ(topped.size(), 3u);
    EXPECT_NE(topped[0], topped[1]);  // separate records of one picture
    EXPECT_NE(topped[1], topped[2]);
    for (const auto& image : topped) {
        // Records hold the encoded PNG bytes as they stand in the table, not decoded pixels.
        EXPECT_EQ(image->data, table[1]);
        EXPECT_EQ(mark_of(image), 2);
    }
    for (const uint64_t area : bundle.get_sizes()) {
        for (const auto& image : group(bundle, area)) {
            // This is the same hash of the layer id by which the repository finds a bundle.
            EXPECT_EQ(image->bundle_hash, fnv1a64("dust"));
            EXPECT_EQ(image->tag, 7);
            // Reads 4 although the PNGs are written with three channels, so it does not describe
            // the encoded bytes.
            EXPECT_EQ(image->channels, 4u);
            EXPECT_EQ(image->width * image->height, area);
        }
    }
    EXPECT_EQ(bundle.get_types(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(bundle.get_state().id, "dust");
}

TEST(PatchBundle, KeepsTheFirstMaxCountImagesOfAnArea) {
    data::ImageTable table;
    for (int i = 0; i < 600; ++i) table.push_back(png(2, 2, i));
    // These ten also have area 4 and bring the group to 610 candidates, 98 more than the limit.
    // Their marks start at 1000, so one that was kept would show in the largest mark below.
    for (int i = 0; i < 10; ++i) table.push_back(png(4, 1, 1000 + i));
    const PatchBundle bundle(layer("hairs"), table, 0, {0}, 512, fixed_seed(5));
    EXPECT_EQ(bundle.get_max_count(), 512u);
    EXPECT_EQ(bundle.get_sizes(), (std::vector<uint64_t>{4}));  // 2 x 2 and 4 x 1 share an area
    EXPECT_EQ(bundle.get_count(4), 512u);
    // A set drops repeats, so a size of 512 means that no picture was kept twice.
    std::set<int> kept;
    for (const auto& image : group(bundle, 4)) kept.insert(mark_of(image));
    // The first 512 of the area in table order: the 2 x 2 images 0 to 511.
    EXPECT_EQ(kept.size(), 512u);
    EXPECT_EQ(*kept.begin(), 0);
    EXPECT_EQ(*kept.rbegin(), 511);

    data::ImageTable two_areas;
    for (int i = 0; i < 600; ++i) two_areas.push_back(png(2, 2, i));
    for (int i = 0; i < 10; ++i) two_areas.push_back(png(3, 3, 1000 + i));
    // Area 4 is cut from 600 images to 512, and area 9 is filled from 10 up to the same 512.
    const PatchBundle topped(layer("hairs"), two_areas, 0, {0}, 512, fixed_seed(5));
    EXPECT_EQ(topped.get_count(4), 512u);
    EXPECT_EQ(topped.get_count(9), 512u);
    std::map<int, int> repeats;
    for (const auto& image : group(topped, 9)) ++repeats[mark_of(image)];
    EXPECT_EQ(repeats.size(), 10u);
    // The copies are spread evenly: 512 = 10 * 51 + 2, so a picture appears 51 or 52 times.
    for (const auto& [mark, count] : repeats) EXPECT_TRUE(count == 51 || count == 52) << mark;
}

TEST(PatchBundle, SkipsImagesThatDoNotDecode) {
    // One empty entry, one that breaks off just after the start of a PNG signature, one good image
    // and one run of stray bytes. The good one sits between bad ones, so loading has to carry on
    // after a failure.
    const data::ImageTable table = {{}, {0x89, 'P', 'N', 'G', 0, 1, 2}, png(4, 4, 9), {1, 2, 3}};
    const PatchBundle bundle(layer("scratches"), table, 0, {}, 512, fixed_seed(1));
    EXPECT_EQ(bundle.get_sizes(), (std::vector<uint64_t>{16}));
    EXPECT_EQ(bundle.get_count(16), 1u);
    EXPECT_EQ(mark_of(bundle.get_image(16, 0)), 9);

    const data::ImageTable broken = {{}, {1, 2, 3}};
    const PatchBundle none(layer("scratches"), broken, 0, {}, 512);
    EXPECT_TRUE(none.get_sizes().empty());
    EXPECT_EQ(none.get_count(16), 0u);
    // With a count of zero there is nothing to wrap the index on, so the handle is empty.
    EXPECT_EQ(none.get_image(16, 0), nullptr);
    EXPECT_EQ(none.get_max_count(), 0u);
}

TEST(PatchBundle, ImageIndexWrapsAndMissingAreasGiveEmptyHandles) {
    data::ImageTable table;
    for (int i = 0; i < 5; ++i) table.push_back(png(4, 4, i));
    const PatchBundle bundle(layer("dust"), table, 0, {}, 512, fixed_seed(3));
    // Five images are held, so index 7 gives 7 mod 5 = 2 and index 5 gives 0. Equal handles mean
    // the same record, not just the same picture.
    EXPECT_EQ(bundle.get_image(16, 7), bundle.get_image(16, 2));
    EXPECT_EQ(bundle.get_image(16, 5), bundle.get_image(16, 0));
    EXPECT_EQ(bundle.get_image(100, 0), nullptr);

    // A default-constructed bundle tests false, yet its getters still answer with empty or zero
    // values.
    const PatchBundle empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty.get_sizes().empty());
    EXPECT_EQ(empty.get_count(16), 0u);
    EXPECT_EQ(empty.get_image(16, 0), nullptr);
    EXPECT_EQ(empty.get_state(), states::PatchState{});
}

TEST(PatchBundle, SeededShuffle) {
    data::ImageTable table;
    for (int i = 0; i < 40; ++i) table.push_back(png(4, 4, i));
    // Builds a new bundle from the same table each time, so the seed is the only thing that can
    // change the order.
    const auto order = [&](uint32_t seed) {
        const PatchBundle bundle(layer("dust"), table, 0, {}, 512, fixed_seed(seed));
        std::vector<int> marks;
        for (const auto& image : group(bundle, 16)) marks.push_back(mark_of(image));
        return marks;
    };
    const auto first = order(11);
    EXPECT_EQ(first, order(11));  // one seed, one order
    std::vector<int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(40);
    for (int i = 0; i < 40; ++i) identity[i] = i;
    EXPECT_EQ(sorted, identity);  // a permutation of the table
    // With fixed seeds these two inequalities do not vary from run to run, but they do depend on
    // the shuffle and could need other seeds if it changed.
    EXPECT_NE(first, identity);
    EXPECT_NE(first, order(12));
}

// ---------------------------------------------------------------------------

TEST(PatchCatalogue, ThreeKindsInOrder) {
    const auto& definitions = patch_definitions();
    ASSERT_EQ(definitions.size(), 3u);
    // The mapped fields hold what mapped() should return for the raw values beside them. The table
    // is kept by reference so that its address can be compared.
    struct Expected {
        const char* name;
        const char* id;
        bool warp_and_rotation;
        float amount, size_balance, scale, scale_out_max;
        float mapped_size_balance, mapped_scale;
        const data::ImageTable& images;
    };
    const Expected expected[] = {
        {"Dust", "dust", true, 4.f, 50.f, 50.f, 2.f, 0.5f, 1.f, data::dust_images()},
        {"Hairs", "hairs", true, 4.f, 50.f, 50.f, 2.f, 0.5f, 1.f, data::hair_images()},
        {"Scratches", "scratches", false, 2.f, 25.f, 20.f, 1.f, 0.25f, 0.2f, data::scratch_images()},
    };
    // Bundles are looked up by the hash of their id, so two kinds with one hash would displace
    // each other.
    std::set<uint64_t> hashes;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& d = definitions[i];
        const auto& e = expected[i];
        const auto& s = d.state;
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.id, e.id);
        EXPECT_EQ(s.amount_factor, 1.f);
        EXPECT_EQ(s.reference_size, 3840);
        EXPECT_TRUE(s.options.random_scale_x && s.options.random_scale_y);
        EXPECT_EQ(s.options.random_warp, e.warp_and_rotation) << e.id;
        EXPECT_EQ(s.options.random_rotation, e.warp_and_rotation) << e.id;
        EXPECT_EQ(s.amount.value, e.amount) << e.id;
        EXPECT_EQ(s.amount.mapped(), e.amount) << e.id;
        EXPECT_EQ(s.size_balance.value, e.size_balance) << e.id;
        EXPECT_FLOAT_EQ(s.size_balance.mapped(), e.mapped_size_balance) << e.id;
        EXPECT_EQ(s.scale.value, e.scale) << e.id;
        EXPECT_EQ(s.scale.out_max, e.scale_out_max) << e.id;
        // The rows fit value / 100 * out_max: Dust gives 50 / 100 * 2 = 1, and Scratches 20 / 100
        // * 1 = 0.2.
        EXPECT_FLOAT_EQ(s.scale.mapped(), e.mapped_scale) << e.id;
        EXPECT_FLOAT_EQ(s.negative_balance.mapped(), 0.f);
        EXPECT_FLOAT_EQ(s.opacity.mapped(), 1.f);
        EXPECT_FLOAT_EQ(s.chromaticity.mapped(), 1.f);
        EXPECT_EQ(&d.images.get(), &e.images) << e.id;  // referenced, not copied
        EXPECT_EQ(d.tag, 0);
        EXPECT_EQ(d.types, (std::vector<int32_t>{0, 1}));
        hashes.insert(fnv1a64(s.id));
    }
    EXPECT_EQ(hashes.size(), 3u);
    // Dust and Hairs carry exactly the defaults of a PatchState.
    states::PatchState dust_defaults;
    dust_defaults.name = "Dust";
    dust_defaults.id = "dust";
    EXPECT_EQ(definitions[0].state, dust_defaults);
}

TEST(PatchRepository, LoadSelectAndFind) {
    impl::patch_repo_impl repo;
    // Small tables of our own, one bundle per id; the later of two equal ids wins.
    const data::ImageTable dust = {png(4, 4, 1), png(4, 4, 2)};
    const data::ImageTable hairs = {png(8, 8, 3)};
    // A definition refers to its image table through std::cref and does not own it, so the tables
    // are declared first and outlive the loads. Two layers may share one table, as hairs and
    // scratches do here.
    std::vector<PatchBundleDefinition> definitions = {
        {layer("dust"), std::cref(dust), 0, {0, 1}},
        {layer("hairs"), std::cref(hairs), 0, {2}},
        {layer("scratches"), std::cref(hairs), 0, {1, 2}},
    };
    EXPECT_EQ(repo.load(definitions, fixed_seed(1)), 3u);
    const std::vector<uint64_t> all = {fnv1a64("dust"), fnv1a64("hairs"), fnv1a64("scratches")};
    // An empty list of types means no filter, not an empty result.
    EXPECT_EQ(repo.select({}), all);
    // Type 1 is listed by dust {0, 1} and scratches {1, 2}, but not by hairs {2}.
    EXPECT_EQ(repo.select({1}), (std::vector<uint64_t>{all[0], all[2]}));
    EXPECT_EQ(repo.select({2, 1}), all);  // each id once, in catalogue order
    EXPECT_TRUE(repo.select({7}).empty());

    EXPECT_EQ(repo.find(all[1]).get_state().id, "hairs");
    // An unknown hash gives an empty bundle that tests false.
    EXPECT_FALSE(repo.find(12345));
    EXPECT_EQ(repo.bundle_count(), 3u);

    // A handle taken before a reload keeps its bundle and images.
    const PatchBundle before = repo.find(all[0]);
    const PatchImageHandle image = before.get_image(16, 0);
    EXPECT_EQ(repo.load(definitions, fixed_seed(2)), 3u);
    EXPECT_EQ(repo.select({}), all);
    EXPECT_EQ(before.get_count(16), 2u);
    EXPECT_EQ(image->width, 4u);
    EXPECT_NE(repo.find(all[0]).get_image(16, 0), nullptr);

    definitions.push_back({layer("dust"), std::cref(hairs), 0, {9}});
    // load counts the definitions it took, four, while the repository holds one bundle per
    // distinct id, three. The types {9} below show that the later dust replaced the earlier one.
    EXPECT_EQ(repo.load(definitions), 4u);
    EXPECT_EQ(repo.bundle_count(), 3u);
    EXPECT_EQ(repo.find(all[0]).get_types(), (std::vector<int32_t>{9}));
}

// Render threads find bundles and read their images while another thread
// reloads the repository: every lookup finds a whole bundle, old or new.
TEST(PatchRepository, RenderThreadsReadWhileItReloads) {
    impl::patch_repo_impl repo;
    const data::ImageTable dust = {png(4, 4, 1), png(4, 4, 2)};
    const data::ImageTable hairs = {png(8, 8, 3)};
    const std::vector<PatchBundleDefinition> definitions = {
        {layer("dust"), std::cref(dust), 0, {0, 1}},
        {layer("hairs"), std::cref(hairs), 0, {2}},
    };
    ASSERT_EQ(repo.load(definitions, fixed_seed(1)), 2u);
    const struct {
        uint64_t id;
        uint64_t area;
        size_t width;
    } expected[] = {{fnv1a64("dust"), 16, 4}, {fnv1a64("hairs"), 64, 8}};
    // Counts failed lookups and returns the number instead of asserting, so that the caller makes
    // a single check at the end. One pass can add up to three.
    const auto read = [&] {
        int wrong = 0;
        if (repo.select({}).size() != 2) ++wrong;
        for (const auto& e : expected) {
            // Held by value, so the bundle and its images stay alive if a reload replaces it in
            // the repository meanwhile.
            const PatchBundle bundle = repo.find(e.id);
            // An empty bundle becomes a null image here, so a lookup that finds nothing counts as
            // wrong too.
            const PatchImageHandle image = bundle ? bundle.get_image(e.area, 0) : nullptr;
            if (!image || image->width != e.width) ++wrong;
        }
        return wrong;
    };
    const auto replace = [&] {
        // The definitions stay the same and the seed changes, so the images may change order but
        // not their ids, areas or widths. The expected values therefore hold for old and new
        // bundles alike.
        for (uint32_t i = 0; i < 20; ++i) repo.load(definitions, fixed_seed(i));
    };
    EXPECT_EQ(vorlance::testing::wrong_reads_while(read, replace), 0);
}

// The process-wide repository over the compiled-in tables.
TEST(PatchRepositoryBuiltin, BundlesOfTheCompiledInTables) {
    const auto& repo = patch_repo();
    // Two calls must hand out the same repository, not two equal ones.
    EXPECT_EQ(repo, patch_repo());
    const auto ids = repo->select({});
    ASSERT_EQ(ids, (std::vector<uint64_t>{fnv1a64("dust"), fnv1a64("hairs"), fnv1a64("scratches")}));

    struct Expected {
        const char* id;
        std::vector<uint64_t> sizes;
        uint64_t per_size;
    };
    // Sizes are pixel areas in ascending order: dust runs from 16 * 16 = 256 to 128 * 128 = 16384,
    // and the largest scratch is 256 * 1024 = 262144.
    const Expected expected[] = {
        {"dust", {256, 1024, 4096, 16384}, 200},
        {"hairs", {4096, 16384, 65536}, 200},
        {"scratches", {8192, 32768, 65536, 262144}, 50},
    };
    for (const auto& e : expected) {
        const auto bundle = repo->find(fnv1a64(e.id));
        ASSERT_TRUE(bundle) << e.id;
        EXPECT_EQ(bundle.get_sizes(), e.sizes) << e.id;
        EXPECT_EQ(bundle.get_max_count(), e.per_size) << e.id;
        for (const uint64_t area : e.sizes) EXPECT_EQ(bundle.get_count(area), e.per_size) << e.id << " " << area;
        EXPECT_EQ(bundle.get_count(100), 0u);
    }
    const auto dust = repo->find(fnv1a64("dust"));
    // Each dust area holds 200 images, so index 205 wraps to 5.
    EXPECT_EQ(dust.get_image(16384, 205), dust.get_image(16384, 5));
    EXPECT_EQ(dust.get_image(100, 0), nullptr);
}

}  // namespace
}  // namespace vorlance
