// The input colour-space catalogue in the LUT generator's and the plug-in's
// settings and in the host colour modes, and its wiring to the table pairs.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/data/InputSpaceTables.h"

namespace vorlance::processor {
namespace {

using video::StreamInputPlugin;
using video::StreamInputSettings;

// Builds input colour-space catalogues from settings and compares their entries, in index order,
// with lists written out by hand. The three settings values select the host colour mode, the
// entries backed by table pairs, and the camera entry. A lookup turns an id or name into an index,
// get_space turns the index into an entry, and the entry carries a transform function and a LUT
// whose pointers lead to the input-space tables. The tests follow that path from the settings down
// to single lattice samples, including the fallback to entry 0 when a lookup fails. The helper
// here reduces a catalogue to its ids, so that contents and order are checked in one comparison.
std::vector<std::string> ids(const StreamInput& catalogue) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < catalogue.size(); ++i) result.push_back(catalogue.get_space(i).id);
    return result;
}

TEST(StreamInput, LutGeneratorCatalogue) {
    // Mode 0 with both flags on gives the longest list in these tests, eight entries; the other
    // settings tried here leave some of them out.
    const StreamInputPlugin catalogue(StreamInputSettings{0, true, true});
    struct Entry {
        const char* id;
        const char* name;
        int32_t type;
        bool expandable;
        int pair;  // 0: identity LUT
    };
    const Entry expected[] = {
        {"rec_709_g22", "Rec.709", 0, true, 0},          {"rec_2020_g22", "Rec.2020", 0, true, 0},
        {"apple_gamma", "Apple Gamma 2.0", 0, true, 0},  {"aces_cct_ap1", "ACEScct (AP1)", 0, false, 1},
        {"dvr_wg_rec709", "DVR WG/Rec709", 0, false, 2}, {"dvr_wg_intermediate", "DVR WG/Intermediate", 0, false, 3},
        {"cineon_log", "Cineon Film Log", 0, false, 4},  {"camera", "Choose Camera", 30, true, 0},
    };
    // Must stop the test on a mismatch, because the loop runs to the catalogue's size and would
    // read past the expected rows if the catalogue were longer.
    ASSERT_EQ(catalogue.size(), std::size(expected));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& space = catalogue.get_space(i);
        const auto& e = expected[i];
        EXPECT_EQ(space.id, e.id);
        EXPECT_EQ(space.name, e.name);
        EXPECT_EQ(space.type, e.type) << e.id;
        EXPECT_EQ(space.expandable, e.expandable) << e.id;
        EXPECT_EQ(catalogue.get_index_by_id(e.id), static_cast<int64_t>(i));
        EXPECT_EQ(catalogue.get_index_by_name(e.name), static_cast<int64_t>(i));
        const auto& lut = space.transform_lut;
        if (e.pair == 0) {
            EXPECT_TRUE(lut.is_identity) << e.id;
            EXPECT_EQ(lut.forward, states::LutParams{}) << e.id;
            EXPECT_EQ(lut.inverse, states::LutParams{}) << e.id;
            // An identity entry still points at readable data whose first value is 0, unlike the
            // Cineon inverse below, whose pointer is null.
            EXPECT_EQ(lut.forward.data[0], 0.f);
            continue;
        }
        const auto& pair = data::input_space_table_pair(e.pair);
        EXPECT_FALSE(lut.is_identity) << e.id;
        // The grid has 65 points per axis, so lattice indices run from 0 to 64, and 4 floats per
        // point.
        EXPECT_EQ(lut.forward, (states::LutParams{1, 65, 4, pair.forward})) << e.id;
        if (e.pair == 4) {
            // Cineon converts on the way out only.
            EXPECT_EQ(lut.inverse, (states::LutParams{0, 0, 0, nullptr}));
        } else {
            EXPECT_EQ(lut.inverse, (states::LutParams{1, 65, 4, pair.inverse})) << e.id;
        }
    }
    EXPECT_EQ(catalogue.get_index_by_id("cineon_log"), 6);
    EXPECT_EQ(catalogue.get_space(6).name, "Cineon Film Log");
    // This id belongs to the single entry of mode 2, so mode 0 must not find it. The next two
    // strings differ from listed ones only in case or a trailing space, which shows that matching
    // is exact.
    EXPECT_EQ(catalogue.get_index_by_id("aces_linear"), -1);
    EXPECT_EQ(catalogue.get_index_by_id("REC_709_G22"), -1);
    EXPECT_EQ(catalogue.get_index_by_name("Rec.709 "), -1);
    // Index -1 and any index past the end give the default entry.
    EXPECT_EQ(catalogue.get_space(static_cast<std::size_t>(-1)), catalogue.get_space(0));
    // With eight entries the last valid index is 7, so 8 is the first one past the end.
    EXPECT_EQ(catalogue.get_space(8), catalogue.get_space(0));
    EXPECT_EQ(catalogue.get_space(8).id, "rec_709_g22");
}

TEST(StreamInput, FunctionsOfTheEntries) {
    const StreamInputPlugin catalogue(StreamInputSettings{0, true, true});
    const auto& rec709 = catalogue.get_space(0).transform_func;
    const auto& rec2020 = catalogue.get_space(1).transform_func;
    const auto& apple = catalogue.get_space(2).transform_func;
    EXPECT_TRUE(rec709.is_identity);
    EXPECT_EQ(rec709, states::TransformFunc{});
    EXPECT_EQ(rec709, rec2020);  // they differ in id and name only
    EXPECT_EQ(catalogue.get_space(0).transform_lut, catalogue.get_space(1).transform_lut);

    EXPECT_FALSE(apple.is_identity);
    EXPECT_EQ(apple.cs_forward_matrix, states::identity_matrix4);
    EXPECT_EQ(apple.cs_inverse_matrix, states::identity_matrix4);
    // The curve alone makes this entry count as non-identity: its matrices are identity and its
    // log parameters are the defaults.
    EXPECT_EQ(apple.cs_params.gamma, (states::GammaParams{1, 1.1111112f, 0.f, 1.f, 0.f, 1.f, 0.f}));
    EXPECT_EQ(apple.cs_params.log, states::LogParams{});
}

TEST(StreamInput, PlugInCatalogue) {
    // With the second setting off, the four entries that use table pairs drop out and the rest
    // keep their order, so the camera moves from index 7 to index 3.
    const StreamInputPlugin catalogue(StreamInputSettings{0, false, true});
    EXPECT_EQ(ids(catalogue), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}));
    // The third setting removes the camera entry and nothing else.
    const StreamInputPlugin without_camera(StreamInputSettings{0, false, false});
    EXPECT_EQ(ids(without_camera), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma"}));
}

TEST(StreamInput, HostColourModes) {
    // Modes 3 and 2 hold one entry, which is the default too: every other id
    // resolves to it.
    struct Single {
        int mode;
        const char* id;
        const char* name;
    };
    for (const Single& c : {Single{3, "aces_cct_ap1", "ACEScct (AP1)"}, Single{2, "aces_linear", "ACES/linear"}}) {
        // Both flags are on, yet one entry results: in these modes the host colour mode decides
        // the list, not the flags.
        const StreamInputPlugin catalogue(StreamInputSettings{c.mode, true, true});
        ASSERT_EQ(catalogue.size(), 1u) << c.mode;
        const auto& only = catalogue.get_space(0);
        EXPECT_EQ(only.id, c.id);
        EXPECT_EQ(only.name, c.name);
        EXPECT_FALSE(only.expandable);
        EXPECT_TRUE(only.transform_func.is_identity);
        // Both modes use pair 1 although their ids and names differ.
        const auto& pair = data::input_space_table_pair(1);
        // Pointers are compared here, so the entry has to refer to the table itself; a copy with
        // equal samples would fail.
        EXPECT_EQ(only.transform_lut.forward.data, pair.forward);
        EXPECT_EQ(only.transform_lut.inverse.data, pair.inverse);
        for (const char* other : {"rec_709_g22", "camera", "cineon_log", ""}) {
            // An id that is not listed gives -1, which the cast turns into the largest possible
            // index; get_space answers that with the default entry.
            EXPECT_EQ(catalogue.get_space(static_cast<std::size_t>(catalogue.get_index_by_id(other))), only)
                << c.mode << " " << other;
        }
    }

    // Mode 1: the host function is the 1/0.9 gamma with zero matrices, and the
    // two DVR entries are left out.
    const StreamInputPlugin mode1(StreamInputSettings{1, true, true});
    EXPECT_EQ(ids(mode1), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1",
                                                    "cineon_log", "camera"}));
    const auto& host = mode1.get_space(0).transform_func;
    EXPECT_FALSE(host.is_identity);
    EXPECT_EQ(host.cs_forward_matrix, states::Matrix4{});
    EXPECT_EQ(host.cs_inverse_matrix, states::Matrix4{});
    EXPECT_EQ(host.cs_params.gamma.enabled, 1u);
    EXPECT_EQ(host.cs_params.gamma.base, 1.1111112f);
    // A missing id would fall back to entry 0 and compare equal anyway, so this line relies on the
    // id list checked above containing the camera.
    EXPECT_EQ(mode1.get_space(mode1.get_index_by_id("camera")).transform_func, host);
    // Apple Gamma keeps its own function in mode 1: its matrices stay identity while the host
    // function's are zero.
    EXPECT_EQ(mode1.get_space(2).transform_func.cs_forward_matrix, states::identity_matrix4);

    // Modes 4 and 5 keep the identity; modes the system never produces build
    // what mode 0 builds.
    for (const int mode : {4, 5}) {
        const StreamInputPlugin catalogue(StreamInputSettings{mode, true, true});
        // Six entries, as in mode 1 and not the eight of mode 0; what differs from mode 1 is that
        // the first function is the identity again.
        EXPECT_EQ(catalogue.size(), 6u) << mode;
        EXPECT_TRUE(catalogue.get_space(0).transform_func.is_identity) << mode;
    }
    for (const int mode : {-1, 6, 1000}) {
        const StreamInputPlugin catalogue(StreamInputSettings{mode, true, true});
        EXPECT_EQ(ids(catalogue), ids(StreamInputPlugin(StreamInputSettings{0, true, true}))) << mode;
    }
}

TEST(StreamInput, AddSpaceRefusesAListedId) {
    StreamInputPlugin catalogue(StreamInputSettings{0, false, true});
    states::StreamSpace camera;
    camera.id = "camera";
    camera.name = "Another camera";
    // The id alone decides the refusal: the name is new, but the list stays at four entries and
    // index 3 keeps its first name.
    EXPECT_FALSE(catalogue.add_space(camera));
    EXPECT_EQ(catalogue.size(), 4u);
    EXPECT_EQ(catalogue.get_space(3).name, "Choose Camera");

    StreamInput empty;
    EXPECT_EQ(empty.get_index_by_id("rec_709_g22"), -1);
    // Without an entry 0 to fall back on, get_space gives a default-constructed space.
    EXPECT_EQ(empty.get_space(0), states::StreamSpace{});
    states::StreamSpace unnamed;
    unnamed.id = "";
    EXPECT_TRUE(empty.add_space(unnamed));
    EXPECT_FALSE(empty.add_space(unnamed));  // an empty id equals an empty id
    EXPECT_EQ(empty.get_index_by_id(""), 0);
}

// The entries reach the pairs they are meant to: each pair's samples, read
// through the catalogue entry that uses it, at lattice points (r, g, b).
TEST(StreamInput, EntriesReadTheirTablePairs) {
    const StreamInputPlugin catalogue(StreamInputSettings{0, true, true});
    struct Sample {
        const char* id;
        int pair;
        bool forward;
        std::array<int, 3> point;
        std::array<float, 3> rgb;
    };
    // Cineon has forward rows only, since its inverse has no data and would stop at the null check
    // below.
    const Sample samples[] = {
        {"aces_cct_ap1", 1, true, {64, 0, 0}, {0.57241f, 0.37027f, 0.22274f}},
        {"aces_cct_ap1", 1, false, {64, 0, 0}, {1.f, 0.94955f, 0.93938f}},
        {"dvr_wg_rec709", 2, true, {64, 0, 0}, {0.74949f, 0.24919f, 0.22149f}},
        {"dvr_wg_rec709", 2, false, {64, 0, 0}, {0.99614f, 0.f, 0.10487f}},
        {"dvr_wg_intermediate", 3, true, {64, 0, 0}, {0.53214f, 0.17888f, 0.15306f}},
        {"dvr_wg_intermediate", 3, false, {32, 32, 32}, {0.70398f, 0.70398f, 0.70398f}},
        {"cineon_log", 4, true, {64, 0, 0}, {0.96776f, 0.f, 0.f}},
        {"cineon_log", 4, true, {32, 32, 32}, {0.45897f, 0.45897f, 0.45897f}},
    };
    // How closely the generated tables reproduce the listed samples, per pair
    // (the data tests hold them to the same figures). The pairs differ from one
    // another at these points by far more, so a wrongly wired entry fails.
    constexpr float tolerance[5] = {0.f, 0.0100f, 0.0040f, 0.0055f, 0.0040f};
    for (const auto& s : samples) {
        const auto& lut = catalogue.get_space(catalogue.get_index_by_id(s.id)).transform_lut;
        const auto& group = s.forward ? lut.forward : lut.inverse;
        ASSERT_NE(group.data, nullptr) << s.id;
        const std::size_t n = group.size;
        // Red varies fastest, then green, then blue. For n = 65 and 4 channels, point (64, 0, 0)
        // starts at float 256, and (32, 32, 32) at 4 * (32 + 65 * (32 + 65 * 32)) = 549248.
        const std::size_t offset = group.channels * (s.point[0] + n * (s.point[1] + n * s.point[2]));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(group.data[offset + c], s.rgb[c], tolerance[s.pair])
                << s.id << (s.forward ? " forward" : " inverse");
        // The fourth channel is exactly 1 at these points, so it gets no tolerance.
        EXPECT_EQ(group.data[offset + 3], 1.f) << s.id;
    }
}

}  // namespace
}  // namespace vorlance::processor
