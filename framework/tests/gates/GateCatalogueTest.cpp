// The gate catalogue, its presets and geometry tables, the gate lookups and the
// overscan arithmetic with its worked examples and its guarded size.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "ConcurrentReads.h"
#include "vorlance/data/GateFrames.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/gates/GatePresets.h"
#include "vorlance/gpu/TextureDesc.h"
#include "vorlance/state/State.h"

namespace vorlance {
namespace {

// Checks the built-in gate definitions against literal tables of expected values, then the code
// that reads them. The tests get definitions from the static list, mostly by position through
// preset(), or from a repository built by make_gate_repo(), so a reload in one test leaves the
// shared gate_repo() alone. Size calculations take a definition, a slider state and two texture
// sizes; desc() and with_opening() build the smallest inputs for them. The last test follows the
// presets' frame pointers to the encoded images and decodes them, tying the pixels to the
// geometry. Expected rows and preset positions must stay in the same order.
TextureDesc desc(size_t width, size_t height) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    return d;
}

// A definition around a geometry of our own: frame 100 x 100, the opening from
// (left, top) to (right, bottom).
OverscanBundleDefinition with_opening(float left, float top, float right, float bottom) {
    OverscanBundleDefinition definition;
    definition.id = "test";
    definition.geometry.frame_size = {100.f, 100.f};
    // The corners run down the left side first: 0 is top left, 1 bottom left, 2 bottom right, 3
    // top right. Passing left greater than right gives a mirrored opening, which the arithmetic
    // tests use to get a scale that is not positive.
    definition.geometry.corner0 = {left, top};
    definition.geometry.corner1 = {left, bottom};
    definition.geometry.corner2 = {right, bottom};
    definition.geometry.corner3 = {right, top};
    return definition;
}

// The index is the position in load order: 0 is Super 8mm, 4 Academy Super 35mm, 6 Ultra
// Panavision. The result refers into the shared list, so addresses taken through it can be
// compared, and at() throws for an index past the end.
const OverscanBundleDefinition& preset(std::size_t index) {
    return overscan_bundle_definitions().at(index);
}

TEST(GateCatalogue, LoadOrderAndLookups) {
    const auto& definitions = overscan_bundle_definitions();
    ASSERT_EQ(definitions.size(), 7u);
    const auto repo = make_gate_repo();
    const auto ids = repo->ids();
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(repo->bundle_count(), 7u);
    EXPECT_EQ(ids.front(), fnv1a64("film_gates_super_8mm_133"));
    // The repository's ids are the hashes of the definitions' text ids in list order. Order
    // matters because other checks pick ids by position.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], fnv1a64(definitions[i].id));
        EXPECT_EQ(repo->get(ids[i])->caption, definitions[i].caption);
    }
    // The loop above hashes both sides with the same function and would not notice a change in the
    // hash itself. The literal does, and it also fixes which text id is the default.
    EXPECT_EQ(default_gate_id_hash(), 0xd9a3f37f44b90a02ULL);
    EXPECT_EQ(ids[4], default_gate_id_hash());
    EXPECT_EQ(repo->get(default_gate_id_hash())->id, "film_gates_academy_super_35mm_137");
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);

    // An unknown id gives a null pointer, and the lookup must not leave an entry behind. Loading
    // again replaces what is there, so the count stays at 7 and does not grow to 14.
    EXPECT_EQ(repo->get(12345), nullptr);
    EXPECT_EQ(repo->bundle_count(), 7u);
    EXPECT_EQ(repo->load(), 7u);
    EXPECT_EQ(repo->ids(), ids);

    // A definition taken before a reload stays valid and unchanged.
    const auto held = repo->get(ids[0]);
    // Two definitions under one id: load reports the 2 it was given, ids() keeps both places,
    // bundle_count() counts the 1 distinct id, and the later definition wins the lookup. The count
    // of 1 also shows that the earlier seven are gone.
    std::vector<OverscanBundleDefinition> twice = {definitions[0], definitions[1]};
    twice[1].id = definitions[0].id;
    twice[1].caption = "later";
    EXPECT_EQ(repo->load(twice), 2u);
    EXPECT_EQ(repo->ids(), (std::vector<uint64_t>{ids[0], ids[0]}));
    EXPECT_EQ(repo->bundle_count(), 1u);
    EXPECT_EQ(repo->get(ids[0])->caption, "later");
    EXPECT_EQ(held->caption, "Super 8mm 1.33:1");

    // Repeated calls give the same shared repository. It still holds the full catalogue although
    // the local one was just reduced to two entries, so the two are separate objects.
    EXPECT_EQ(gate_repo(), gate_repo());
    EXPECT_EQ(gate_repo()->ids(), ids);
}

// Render threads look gates up while another thread reloads the catalogue:
// every lookup finds a whole definition.
TEST(GateCatalogue, LookupsWhileItReloads) {
    const auto repo = make_gate_repo();
    const auto ids = repo->ids();
    // With no ids the loop in the reader would check nothing and the test would pass without
    // meaning.
    ASSERT_FALSE(ids.empty());
    // The reader returns a count and makes no assertions of its own. One pass can add 1 for the
    // list and 1 for each id, so at most 8 with seven gates.
    const auto read = [&] {
        int wrong = 0;
        // Each reload brings the same catalogue, so the list and the count must look unchanged at
        // any moment. A reload that emptied the list before filling it again would show here.
        if (repo->ids() != ids || repo->bundle_count() != ids.size()) ++wrong;
        for (const uint64_t id : ids) {
            const auto definition = repo->get(id);
            // Hashing the definition's own id again ties the content to the key, so a definition
            // filed under the wrong id counts as wrong too, not just a null one.
            if (!definition || fnv1a64(definition->id) != id) ++wrong;
        }
        return wrong;
    };
    const auto replace = [&] {
        for (int i = 0; i < 20; ++i) repo->load();
    };
    EXPECT_EQ(vorlance::testing::wrong_reads_while(read, replace), 0);
}

TEST(GateCatalogue, FindGate) {
    const auto& super8 = preset(0);
    // Comparing addresses shows that find_gate returns the element inside the definition's shapes,
    // not a copy. The reference therefore lives no longer than the definition.
    EXPECT_EQ(&super8.find_gate("film_gate_neat_normal"), &super8.shapes[0]);
    EXPECT_EQ(&super8.find_gate("film_gate_empty"), &super8.shapes[3]);

    struct Case {
        const OverscanBundleDefinition* definition;
        std::string id;
        const char* message;
    };
    const OverscanBundleDefinition shapeless;
    // Matching is exact: other letter case and a mere prefix of an existing id both fail, and so
    // does any id when the definition has no shapes. An empty id leaves two spaces in the message.
    const Case cases[] = {
        {&super8, "", "Vorlance error: Gate  not found: "},
        {&super8, "FILM_GATE_NEAT_NORMAL", "Vorlance error: Gate FILM_GATE_NEAT_NORMAL not found: "},
        {&super8, "film_gate_neat", "Vorlance error: Gate film_gate_neat not found: "},
        {&shapeless, "film_gate_neat_normal", "Vorlance error: Gate film_gate_neat_normal not found: "},
    };
    for (const auto& c : cases) {
        try {
            (void)c.definition->find_gate(c.id);
            // This failure does not end the test, so the remaining cases still run. An exception
            // of another type would leave the loop and fail the test.
            ADD_FAILURE() << "no exception for '" << c.id << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // No preset may contain a shape with an empty id, or an unset selection would quietly find a
    // gate.
    for (const auto& definition : overscan_bundle_definitions())
        EXPECT_THROW((void)definition.find_gate(""), std::runtime_error) << definition.id;
}

TEST(GatePresets, Formats) {
    struct Expected {
        const char* id;
        const char* caption;
        float aspect_ratio;
        GateFormat format;
        const char* perforation;
        bool left, right;
        float exposure;
        float parameters[4];
    };
    // Rows follow the load order, while the format field selects the row in the geometry and
    // perforation tables. The perforation id is written out because it cannot be derived from the
    // gate id: the Super 16mm gate goes with film_perforations_standard_16mm_166.
    const Expected expected[] = {
        {"film_gates_super_8mm_133",
         "Super 8mm 1.33:1",
         1.33f,
         gate_super_8mm,
         "film_perforations_super_8mm_133",
         true,
         false,
         0.f,
         {100.f, 25.f, 300.f, 0.f}},
        {"film_gates_standard_16mm_137",
         "Standard 16mm 1.37:1",
         1.37f,
         gate_standard_16mm,
         "film_perforations_standard_16mm_137",
         true,
         true,
         0.f,
         {50.f, 25.f, 175.f, 0.f}},
        {"film_gates_super_16mm_166",
         "Super 16mm 1.66:1",
         1.66f,
         gate_super_16mm,
         "film_perforations_standard_16mm_166",
         true,
         false,
         0.f,
         {75.f, 25.f, 200.f, 0.f}},
        {"film_gates_ultra_16mm_185",
         "Ultra 16mm 1.85:1",
         1.85f,
         gate_ultra_16mm,
         "film_perforations_ultra_16mm_185",
         false,
         true,
         0.f,
         {50.f, 25.f, 200.f, 0.f}},
        {"film_gates_academy_super_35mm_137",
         "Super 35mm 1.37:1",
         1.37f,
         gate_academy_super_35mm,
         "film_perforations_academy_super_35mm_137",
         true,
         true,
         1.f,
         {50.f, 25.f, 175.f, 0.f}},
        {"film_gates_widescreen_35mm_185",
         "Widescreen 35mm 1.85:1",
         1.85f,
         gate_widescreen_35mm,
         "film_perforations_widescreen_35mm_185",
         true,
         true,
         1.f,
         {50.f, 25.f, 175.f, 0.f}},
        {"film_gates_ultra_panavision_65mm_276",
         "Ultra Panavision 65mm 2.76:1",
         2.76f,
         gate_ultra_panavision_65mm,
         "film_perforations_ultra_panavision_65mm_276",
         true,
         true,
         1.f,
         {0.f, 25.f, 75.f, 250.f}},
    };
    // The position here is also the position in shapes and in the four expected parameters, so
    // these lists must be reordered together.
    const char* shape_ids[] = {"film_gate_neat_normal", "film_gate_neat_sharp", "film_gate_neat_rounded",
                               "film_gate_empty"};
    const char* shape_names[] = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
    // Collects the table address of every gate shape and perforation, to compare with the full set
    // of tables after the loop.
    std::set<const data::FrameTable*> tables;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& d = preset(i);
        const auto& e = expected[i];
        EXPECT_EQ(d.id, e.id);
        EXPECT_EQ(d.caption, e.caption);
        EXPECT_EQ(d.tags, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(d.aspect_ratio, e.aspect_ratio);
        EXPECT_EQ(d.geometry.frame_size.x.get(), gate_geometries()[e.format].frame_size.x.get()) << e.id;
        EXPECT_EQ(d.geometry.corner3.x.get(), gate_geometries()[e.format].corner3.x.get()) << e.id;
        EXPECT_EQ(d.perforation_exposure, e.exposure) << e.id;
        // Fatal, because the inner loop indexes shapes 0 to 3 without a bounds check.
        ASSERT_EQ(d.shapes.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& shape = d.shapes[k];
            EXPECT_EQ(shape.state.id, shape_ids[k]);
            EXPECT_EQ(shape.state.name, shape_names[k]);
            EXPECT_TRUE(shape.state.enabled);
            EXPECT_EQ(shape.state.reference_size, 3840);
            EXPECT_EQ(shape.parameter, e.parameters[k]) << e.id << " " << shape_ids[k];
            EXPECT_TRUE(shape.left && shape.right);
            tables.insert(shape.frames.get());
        }
        for (const GateItem* perforation : {&d.perforation_a, &d.perforation_b}) {
            // The whole state is compared with the descriptor of the same format, so both
            // perforations of a preset carry the same state and differ in their frames.
            EXPECT_EQ(perforation->state, perforation_descriptors()[e.format]) << e.id;
            EXPECT_EQ(perforation->state.id, e.perforation);
            EXPECT_EQ(perforation->left, e.left) << e.id;
            EXPECT_EQ(perforation->right, e.right) << e.id;
            EXPECT_EQ(perforation->parameter, 0.f);
            tables.insert(perforation->frames.get());
        }
        EXPECT_NE(d.perforation_a.frames, d.perforation_b.frames);
    }
    // Every one of the 42 frame tables is used by exactly one item.
    std::set<const data::FrameTable*> all;
    for (const auto& entry : data::gate_frame_tables()) all.insert(&entry.table());
    // Seven presets with four shapes and two perforations each make 42 items. A shared table would
    // shrink the set, and so would a missing one, whose null pointer is taken out here; either way
    // the size falls below 42.
    tables.erase(nullptr);
    EXPECT_EQ(tables, all);
    EXPECT_EQ(tables.size(), 42u);
    EXPECT_EQ(preset(0).shapes[0].frames.get(), &data::gate_frames_super_8mm_133_neat_normal());
    EXPECT_EQ(preset(6).perforation_b.frames.get(), &data::perforation_frames_ultra_panavision_65mm_276_b());
}

TEST(GatePresets, PerforationDescriptorsAreDefaultLayersWithNames) {
    // Rows are in the order of the format values, since the loop uses the value as the index, and
    // every format needs a row. The names are not unique, as rows three and four show, so the id
    // tells the layers apart. Polaroid has a descriptor although no preset uses it.
    const std::pair<const char*, const char*> names[] = {
        {"Film Perforations Super 8mm", "film_perforations_super_8mm_133"},
        {"Film Perforation Standard 16mm", "film_perforations_standard_16mm_137"},
        {"Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166"},
        {"Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185"},
        {"Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137"},
        {"Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185"},
        {"Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276"},
        {"Polaroid Base", "film_perforations_polaroid_base"},
    };
    for (std::size_t i = 0; i < gate_format_count; ++i) {
        // Starting from a default state and setting three fields makes the comparison cover the
        // other fields too: a descriptor that changes any compared default fails.
        states::PatchState expected;
        expected.enabled = true;
        expected.name = names[i].first;
        expected.id = names[i].second;
        EXPECT_EQ(perforation_descriptors()[i], expected) << i;
    }
}

TEST(GateGeometry, ExtentAndCenterOfEachFormat) {
    struct Expected {
        GateFormat format;
        float extent_x, extent_y, center_x, center_y;
    };
    // These rows are not in the order of the format values, so the geometry is looked up through
    // the format field and not by position.
    const Expected expected[] = {
        {gate_super_8mm, 2860, 2154, 0.53955078125f, 0.5f},
        {gate_standard_16mm, 2870, 2154, 0.501708984375f, 0.5f},
        {gate_academy_super_35mm, 2870, 2154, 0.501708984375f, 0.5f},
        {gate_super_16mm, 3680, 2154, 0.5475113f, 0.5f},
        {gate_ultra_16mm, 3360, 1850, 0.5029296875f, 0.4991127f},
        {gate_widescreen_35mm, 2866, 1580, 0.502197265625f, 0.4993954f},
        {gate_ultra_panavision_65mm, 7210, 2700, 0.4994048f, 0.4985755f},
        {gate_polaroid, 2750, 2910, 0.506591796875f, 0.570068359375f},
    };
    for (const auto& e : expected) {
        const auto& g = gate_geometries()[e.format];
        const math::float2 extent = g.extent();
        const math::float2 center = g.center();
        EXPECT_EQ(extent.x.get(), e.extent_x) << e.format;
        EXPECT_EQ(extent.y.get(), e.extent_y) << e.format;
        // The extents are whole pixels and compare exactly. The centres are fractions of the
        // frame, and some have no exact float form; the tolerance allows about one float step just
        // above 0.5.
        EXPECT_NEAR(center.x.get(), e.center_x, 1e-7f) << e.format;
        EXPECT_NEAR(center.y.get(), e.center_y, 1e-7f) << e.format;
    }
    // The opening is stored with all four corners.
    const auto& super8 = gate_geometries()[gate_super_8mm];
    // The bottom right corner less the extent gives the opening's left edge, 3640 - 2860 = 780,
    // and its top edge, 2204 - 2154 = 50.
    EXPECT_EQ(super8.corner2.x.get(), 3640.f);
    EXPECT_EQ(super8.corner2.y.get(), 2204.f);
}

TEST(OverscanArithmetic, WorkedExamples) {
    const auto& super8 = preset(0);
    // The number under the root is how far the Super 8mm opening's centre lies from the middle of
    // the frame: 0.53955078125 - 0.5. Vertically the centre is at 0.5 and adds nothing.
    const float margin = 1.f + std::sqrt(0.03955078125f);
    EXPECT_NEAR(compute_overscan_scale(super8, desc(1920, 1080), desc(2860, 2154)), margin, 1e-6f);
    EXPECT_NEAR(margin, 1.19887f, 1e-5f);

    states::Overscan overscan;
    // The scale slider runs from no zoom at its minimum, exactly 1, to the full overscan scale at
    // its maximum, about 1.19887 here.
    overscan.scale.value = overscan.scale.min;
    EXPECT_EQ(compute_overscan_zoom(super8, overscan, desc(1920, 1080), desc(2860, 2154)), 1.f);
    overscan.scale.value = overscan.scale.max;
    EXPECT_NEAR(compute_overscan_zoom(super8, overscan, desc(1920, 1080), desc(2860, 2154)), margin, 1e-6f);
    overscan.lens_zoom.value = overscan.lens_zoom.max;
    EXPECT_EQ(compute_overscan_inverse_zoom(super8, overscan, desc(1920, 1080), desc(2860, 2154)), 1.f);

    // The inverse zoom maps onto 1..min(k, 1/k): at the slider's minimum it is
    // that bound, for k = 2 and k = 0.5 alike, and 1 for k <= 0.
    struct Case {
        OverscanBundleDefinition definition;
        TextureDesc image;
        float k;
        float x;
    };
    // An opening 50 wide in a frame of 100 gives 2, and one 200 wide gives 0.5. Both lead to 0.5,
    // as min(2, 1/2) and min(0.5, 2) are equal. The mirrored opening gives -2 and the picture
    // without height gives 0; neither has a usable reciprocal bound, so the result is 1.
    const Case cases[] = {
        {with_opening(25, 25, 75, 75), desc(100, 100), 2.f, 0.5f},
        {with_opening(-50, -50, 150, 150), desc(100, 100), 0.5f, 0.5f},
        {with_opening(75, 75, 25, 25), desc(100, 100), -2.f, 1.f},
        {with_opening(75, 25, 25, 75), desc(100, 0), 0.f, 1.f},
    };
    states::Overscan at_min;
    at_min.lens_zoom.value = at_min.lens_zoom.min;
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(compute_overscan_scale(c.definition, c.image, desc(100, 100)), c.k);
        EXPECT_FLOAT_EQ(compute_overscan_inverse_zoom(c.definition, at_min, c.image, desc(100, 100)), c.x) << c.k;
    }
}

TEST(OverscanArithmetic, FrameSize) {
    const auto& academy = preset(4);
    TextureDesc frame = desc(4096, 2254);
    frame.label = "gate frame";
    frame.pixel_format = TextureDesc::rgba16float;
    // The default state stands for zoom 1, and the expected sizes below depend on that.
    const states::Overscan overscan;

    // Fitting by height takes the picture's 1080 rows and scales the width by the same factor:
    // 4096 * 1080 / 2254 = 1962.59, cut down to 1962. Label and pixel format come from the frame's
    // descriptor, not from the picture's.
    const auto fitted = compute_overscan_size(academy, overscan, desc(1920, 1080), frame, true);
    ASSERT_TRUE(fitted) << fitted.error().message();
    EXPECT_EQ(fitted->width, 1962u);
    EXPECT_EQ(fitted->height, 1080u);
    EXPECT_EQ(fitted->label, "gate frame");
    EXPECT_EQ(fitted->pixel_format, TextureDesc::rgba16float);

    // Scale at its minimum: zoom 1, the frame scaled to the picture's width.
    const auto wide = compute_overscan_size(academy, overscan, desc(1920, 1080), frame, false);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 1920u);
    EXPECT_EQ(wide->height, 1056u);  // floor(1920 / 4096 * 2254)
}

// A state's ranges can make the size infinite, NaN, negative or zero; none of
// them may reach the integer conversion.
TEST(OverscanArithmetic, UnusableSizesAreRefusedAndHugeOnesCapped) {
    const auto& academy = preset(4);
    const TextureDesc frame = desc(4096, 2254);
    struct Case {
        const char* what;
        void (*change)(states::Overscan&);
        TextureDesc image;
        TextureDesc frame;
        bool fit_height;
    };
    // A range of zero width makes the slider position 0 / 0. A frame side of 0 puts a zero under
    // the division, and a picture without height fits to a size of 0. In the last row the width is
    // 1 but the height is 2254 / 4096 = 0.55, which cuts down to 0, so one side below a pixel is
    // enough to refuse.
    const Case refused[] = {
        {"scale range of zero width", [](states::Overscan& o) { o.scale.min = o.scale.max = o.scale.value = 5.f; },
         desc(1920, 1080), frame, false},
        {"infinite scale value", [](states::Overscan& o) { o.scale.value = std::numeric_limits<float>::infinity(); },
         desc(1920, 1080), frame, false},
        {"negative zoom", [](states::Overscan& o) { o.scale.value = -10000.f; }, desc(1920, 1080), frame, false},
        {"frame without width", [](states::Overscan&) {}, desc(1920, 1080), desc(0, 2254), false},
        {"frame without height, fitted", [](states::Overscan&) {}, desc(1920, 1080), desc(4096, 0), true},
        {"picture without height, fitted", [](states::Overscan&) {}, desc(1920, 0), frame, true},
        {"below one pixel", [](states::Overscan&) {}, desc(1, 1), frame, false},
    };
    for (const auto& c : refused) {
        states::Overscan overscan;
        c.change(overscan);
        const auto size = compute_overscan_size(academy, overscan, c.image, c.frame, c.fit_height);
        // Fatal, so that error() is read only from a result that holds an error.
        ASSERT_FALSE(size) << c.what;
        EXPECT_EQ(size.error().code(), 603) << c.what;
    }

    states::Overscan huge;
    // Finite but far too large: this is capped, not refused. Both sides are capped separately, so
    // the result is square and no longer has the frame's proportions.
    huge.scale.value = 1e7f;
    const auto capped = compute_overscan_size(academy, huge, desc(1920, 1080), frame, false);
    ASSERT_TRUE(capped) << capped.error().message();
    EXPECT_EQ(capped->width, max_overscan_size);
    EXPECT_EQ(capped->height, max_overscan_size);
}

// The frame tables behind the presets: gate frames as large as their format's
// frame, perforation strips as high, "OFF" frames fully transparent.
TEST(GatePresetFrames, TablesMatchTheirFormats) {
    for (const auto& definition : overscan_bundle_definitions()) {
        const auto width = static_cast<int>(definition.geometry.frame_size.x.get());
        const auto height = static_cast<int>(definition.geometry.frame_size.y.get());
        for (const auto& shape : definition.shapes) {
            const bool empty = shape.state.id == "film_gate_empty";
            // Fatal, because front() needs at least one frame. An "OFF" shape has a single frame,
            // the others have ten.
            ASSERT_EQ(shape.frames->size(), empty ? 1u : 10u) << definition.id << " " << shape.state.id;
            const auto& bytes = shape.frames->front();
            // The Mat wraps the encoded bytes as one row without copying them; the cast is needed
            // because its constructor takes a non-const pointer, and decoding just reads them.
            // IMREAD_UNCHANGED keeps the alpha channel, which the default mode would drop.
            const cv::Mat decoded =
                cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data())),
                             cv::IMREAD_UNCHANGED);
            // Also catches bytes that do not decode: the empty Mat has one channel. It must be
            // fatal because planes[3] is read below.
            ASSERT_EQ(decoded.channels(), 4) << definition.id << " " << shape.state.id;
            EXPECT_EQ(decoded.cols, width) << definition.id << " " << shape.state.id;
            EXPECT_EQ(decoded.rows, height) << definition.id << " " << shape.state.id;
            std::vector<cv::Mat> planes;
            cv::split(decoded, planes);
            double max_alpha = 0;
            cv::minMaxLoc(planes[3], nullptr, &max_alpha);
            // A highest alpha of 0 proves that no pixel of an "OFF" frame covers the picture.
            if (empty) {
                EXPECT_EQ(max_alpha, 0.0) << definition.id;
            } else {
                // Opaque outside the opening, transparent at its centre.
                const math::float2 c = definition.geometry.center();
                // at() takes the row before the column, so y comes first. The centre is a fraction
                // of the frame and is multiplied back to pixels: 0.53955078125 of a width of 4096
                // is column 2210.
                EXPECT_EQ(planes[3].at<uint8_t>(2, 2), 255) << definition.id;
                EXPECT_EQ(
                    planes[3].at<uint8_t>(static_cast<int>(c.y.get() * height), static_cast<int>(c.x.get() * width)), 0)
                    << definition.id;
            }
        }
        for (const GateItem* perforation : {&definition.perforation_a, &definition.perforation_b}) {
            ASSERT_EQ(perforation->frames->size(), 10u) << definition.id;
            const auto& bytes = perforation->frames->front();
            const cv::Mat decoded =
                cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data())),
                             cv::IMREAD_UNCHANGED);
            // A strip spans the frame's full height but not its width. Bytes that do not decode
            // give 0 rows and fail here.
            EXPECT_EQ(decoded.rows, height) << definition.id;
            EXPECT_LT(decoded.cols, width) << definition.id;
        }
    }
}

}  // namespace
}  // namespace vorlance
