// The pop-up lists built from outside data, over real user containers whose
// databases the profile storages and the sqlite3 command wrote: the items,
// counts and default items they register, and what their setters write into
// a State (and that a value outside a list writes nothing).

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "TestDir.h"
#include "UserProfiles.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/gates/GatePresets.h"
#include "vorlance/plugin/Lists.h"
#include "vorlance/plugin/StateWriter.h"

namespace vorlance::plugin {
namespace {

using testing::UserProfiles;

// Ties the two halves of a container test together: UserProfiles writes its rows under this id,
// and reopened() then makes a User with the same id for the controls to list from. With two
// different ids the lists would not show the rows a test has just written.
constexpr const char* container_id = "com.vorlance.lists-tests";

// Called after a test has written its rows. The print test calls it a second time after adding
// profiles, so its second list comes from a new User and not from the one made while there were
// none.
std::shared_ptr<platform::User> reopened() {
    auto user = platform::User::Make(container_id, 0);
    EXPECT_TRUE(user);
    return *user;
}

// The whole State as its document, to see that a setter wrote nothing.
std::string document(const State& state) {
    std::ostringstream out;
    // A result that converts to false means the document was written; a failed write would leave
    // two partial texts to compare.
    EXPECT_FALSE(write_state_json(state, out));
    return out.str();
}

// Values no list holds, as a project from another machine can deliver them.
const int32_t outside_values[] = {-1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 1000};

// Calls the setter with each outside value and then with count, which has to be the first value
// the setter refuses. For setters that count from 0 that is the number of items, for the overscan
// setters that count from 1 it is one more. Only members that appear in the State's document are
// compared.
template <class Set>
void expect_unchanged_outside(int32_t count, Set&& set) {
    for (const int32_t value : outside_values) {
        SCOPED_TRACE(value);
        // A new State for each value, so that a wrong write by one value cannot become part of the
        // next one's starting document.
        State state;
        const std::string before = document(state);
        set(state, value);
        EXPECT_EQ(document(state), before);
    }
    State state;
    const std::string before = document(state);
    set(state, count);
    EXPECT_EQ(document(state), before) << "one past the last item";
}

TEST(PopupItems, JoinedWithTheirPlacesKept) {
    const struct {
        std::vector<std::string> items;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{"One"}, "One"},
        {{"One", "Two", "Three"}, "One | Two | Three"},
        // A '|' of a caption would split one item into two for the host.
        {{"Kodak | 250D", "|", "Next"}, "Kodak / 250D | / | Next"},
        // An empty item stays an item, so the items after it keep their values.
        {{"", "Two"}, " | Two"},
        {{"One", "", "Three"}, "One |  | Three"},
    };
    // The separator is a bar with a space on each side, and a bar inside a caption becomes a
    // slash. The fourth case therefore has two bars left for its three items.
    for (const auto& c : cases) EXPECT_EQ(join_popup_items(c.items), c.text);
}

TEST(InputControls, TheSevenSources) {
    // The sources do not depend on a user, so a null one still gives all seven.
    const InputControls input(nullptr);
    EXPECT_EQ(input.source_items(),
              "Rec.709 | Rec.2020 | ACEScct (AP1) | DVR WG/Rec709 | DVR WG/Intermediate | Cineon Film Log | Choose "
              "Camera");
    EXPECT_EQ(input.source_count(), 7);
    const processor::video::StreamInputPlugin catalogue(processor::video::StreamInputSettings{0, true, true});
    const struct {
        const char* id;
        int32_t type;
        bool expandable;
        bool lut_identity;
    } rows[] = {
        {"rec_709_g22", 0, true, true},     {"rec_2020_g22", 0, true, true},          {"aces_cct_ap1", 0, false, false},
        {"dvr_wg_rec709", 0, false, false}, {"dvr_wg_intermediate", 0, false, false}, {"cineon_log", 0, false, false},
        {"camera", 30, true, true}};
    for (int32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(rows[k].id);
        State state;
        // Both members start at the opposite of what a source other than the camera should leave,
        // so the checks after the call show that the setter really wrote them.
        state.input.camera.profile.is_exist = true;
        state.film.compression_enabled = false;
        input.set_input_source(state, k);
        const states::StreamSpace& space = state.input.space;
        // The setter counts from 0, so k is also the place in sources().
        EXPECT_EQ(space, input.sources()[size_t(k)]);
        EXPECT_EQ(space.id, rows[k].id);
        EXPECT_EQ(space.type, rows[k].type);
        EXPECT_EQ(space.expandable, rows[k].expandable);
        EXPECT_TRUE(space.transform_func.is_identity);
        EXPECT_EQ(space.transform_func, states::TransformFunc{});
        EXPECT_EQ(space.transform_lut.is_identity, rows[k].lut_identity);
        if (!rows[k].lut_identity) {
            const auto index = catalogue.get_index_by_id(rows[k].id);
            // Stops the test before a negative index is cast to size_t, where it would become a
            // huge position in the catalogue.
            ASSERT_GE(index, 0);
            EXPECT_EQ(space.transform_lut, catalogue.get_space(size_t(index)).transform_lut);
            // Two empty tables would also compare equal, so this makes sure that the source
            // carries a real one.
            EXPECT_GT(space.transform_lut.forward.size, 1u);
        }
        // Only the camera source keeps a chosen camera profile.
        EXPECT_EQ(state.input.camera.profile.is_exist, rows[k].type == 30);
        EXPECT_EQ(state.film.compression_enabled, rows[k].type != 30);
    }
    expect_unchanged_outside(7, [&](State& state, int32_t index) { input.set_input_source(state, index); });
}

class UserLists : public ::testing::Test {
protected:
    std::filesystem::path root = vorlance::testing::fresh_test_dir();
    // Built from root, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    UserProfiles profiles{root, container_id};
};

// Vendors, models and cameras are written in another order than the list shows them, so the
// expected items prove that the list is sorted and not just read in the order of insertion.
TEST_F(UserLists, CamerasByVendorModelAndCaption) {
    profiles.vendor("vb", "beta", "Beta Cams");
    profiles.vendor("va", "Alpha", "Alpha | Co");
    profiles.vendor("vx", "Xylo", "Xylo");  // a vendor without models
    profiles.model("m2", "va", "Two", "Model 2");
    profiles.model("m1", "va", "One", "Model 1");
    profiles.model("mb", "vb", "B", "Model B");
    profiles.model("me", "vb", "Empty", "No profiles");  // a model without profiles
    profiles.camera("c-log", "va", "m1", "Log");
    profiles.camera("c-709", "va", "m1", "709");
    profiles.camera("c-two", "va", "m2", "Two's");
    profiles.camera("c-b", "vb", "mb", "B|raw");
    // This camera and the next two must not reach the list: one has its first flag off, one its
    // second, and the last has a path that climbs out of the camera folder.
    profiles.camera("c-draft", "vb", "mb", "Draft", false);
    profiles.camera("c-photo", "vb", "mb", "Photo", true, false);
    profiles.camera("c-away", "vb", "mb", "Away", true, true, "/../../elsewhere.clut");

    const InputControls input(reopened());
    EXPECT_EQ(input.camera_items(),
              "Camera not selected | Alpha / Co / Model 1 / 709 | Alpha / Co / Model 1 / Log | "
              "Alpha / Co / Model 2 / Two's | Beta Cams / Model B / B/raw");
    // "Camera not selected" counts as an item but has no entry in cameras(), so there are five
    // items for four cameras, and item k stands for cameras()[k - 1].
    EXPECT_EQ(input.camera_count(), 5);
    ASSERT_EQ(input.cameras().size(), 4u);

    // A camera: the profile in the user's camera folders; compression off.
    State state;
    // Item 0 is "Camera not selected" and item 1 is "709", so 2 is "Log", the second camera.
    input.set_input_camera(state, 2);
    const states::CLutFile& profile = state.input.camera.profile;
    EXPECT_EQ(profile.id, "c-log");
    EXPECT_EQ(profile.id_hash, fnv1a64("c-log"));
    EXPECT_EQ(profile.local_path, "/LUTs/camera/c-log.clut");
    EXPECT_EQ(profile.cache_dir_path, profiles.container + "/LUTs/camera/cache");
    EXPECT_EQ(profile.storage_dir_path, profiles.container);
    EXPECT_TRUE(profile.is_exist);
    EXPECT_FALSE(state.film.compression_enabled);

    // The exposure compensation counts for the camera source only.
    input.set_input_exposure_comp(state, 2.f);
    // Choosing a camera was not enough: the value is dropped until the source is set to the
    // camera, item 6, below.
    EXPECT_EQ(state.input.camera.exposure.compensation, 0.f);
    input.set_input_source(state, 6);
    input.set_input_exposure_comp(state, 2.f);
    // The setter converts what it is given: 2 is stored as 0.5.
    EXPECT_EQ(state.input.camera.exposure.compensation, 0.5f);

    // "Camera not selected" after a camera.
    input.set_input_camera(state, 0);
    // Leaving the camera undoes what choosing it did: the profile no longer exists, compression is
    // on again and the stored compensation returns to 0. The same call that gave 0.5 above then
    // writes nothing.
    EXPECT_FALSE(state.input.camera.profile.is_exist);
    EXPECT_TRUE(state.film.compression_enabled);
    EXPECT_EQ(state.input.camera.exposure.compensation, 0.f);
    input.set_input_exposure_comp(state, 2.f);
    EXPECT_EQ(state.input.camera.exposure.compensation, 0.f);

    expect_unchanged_outside(5, [&](State& s, int32_t index) { input.set_input_camera(s, index); });
}

// Vendor and model rows alone make no items, and the first item is there even when no camera
// qualifies, so the count does not fall to 0.
TEST_F(UserLists, NoPublishedVideoCameraGivesOnlyCameraNotSelected) {
    profiles.vendor("va", "Alpha", "Alpha");
    profiles.model("m1", "va", "One", "One");
    profiles.camera("c-draft", "va", "m1", "Draft", false);
    profiles.camera("c-photo", "va", "m1", "Photo", true, false);
    const InputControls input(reopened());
    EXPECT_EQ(input.camera_items(), "Camera not selected");
    EXPECT_EQ(input.camera_count(), 1);
}

TEST_F(UserLists, FilmProfilesWithTheDefaultFilm) {
    profiles.film("a-film", "A film");
    profiles.film("b-film", "B | film");
    profiles.film("kodak-vision3-250d", "Vision3 250D");
    profiles.film("x-film", "X film");
    const FilmControls film(reopened());
    EXPECT_EQ(film.profile_items(), "A film | B / film | Vision3 250D | X film");
    EXPECT_EQ(film.profile_count(), 4);
    // The default item counts from 1, as pop-up values do, so 3 is the third film.
    // set_film_profile below counts from 0, where 1 is the second film.
    EXPECT_EQ(film.default_index(), 3);

    State state;
    state.film.profile.is_exist = true;
    film.set_film_profile(state, 1);
    const states::CLutFile& profile = state.film.profile;
    EXPECT_EQ(profile.id, "b-film");
    EXPECT_EQ(profile.id_hash, fnv1a64("b-film"));
    EXPECT_EQ(profile.local_path, film.profiles()[1].local_path);
    EXPECT_EQ(profile.cache_dir_path, profiles.container + "/LUTs/film/cache");
    EXPECT_EQ(profile.storage_dir_path, profiles.container);
    EXPECT_TRUE(profile.is_exist);  // not the setter's business
    expect_unchanged_outside(4, [&](State& s, int32_t index) { film.set_film_profile(s, index); });
}

TEST_F(UserLists, FilmListWithoutTheDefaultFilmStartsOnItsFirst) {
    profiles.film("a-film", "A film");
    profiles.film("b-film", "B film");
    // Without the default film's id in the list the default falls back to the first item, which is
    // 1 and not 0.
    EXPECT_EQ(FilmControls(reopened()).default_index(), 1);
    const FilmControls none(nullptr);
    EXPECT_EQ(none.profile_count(), 0);
    EXPECT_EQ(none.profile_items(), "");
}

TEST_F(UserLists, PrintMediaBuiltInsAndTheUsersPrintProfiles) {
    {
        // Before any print profile: the built-in media alone.
        const PrintControls print(reopened());
        EXPECT_EQ(print.profile_items(), "Linear | Cineon Film Log | Kodak Endura Glossy Paper");
        EXPECT_EQ(print.profile_count(), 3);
    }
    profiles.print("p-one", "Print | One");
    profiles.print("p-two", "Print Two");
    const PrintControls print(reopened());
    // The user's profiles go in before the last built-in medium, not after it, so that medium
    // moves from index 2 to index 4. An index is only valid for the list it was taken from.
    EXPECT_EQ(print.profile_items(), "Linear | Cineon Film Log | Print / One | Print Two | Kodak Endura Glossy Paper");
    EXPECT_EQ(print.profile_count(), 5);

    State state;
    // Counted from 0: two built-in media, then "Print / One" at 2 and "Print Two" at 3.
    print.set_print_profile(state, 3);
    EXPECT_EQ(state.print_options.print_media.profile.id, "p-two");
    EXPECT_EQ(state.print_options.print_media.profile.storage_dir_path, profiles.container);
    print.set_print_profile(state, 1);
    EXPECT_EQ(state.print_options.print_media.profile.id, "cineon:film-log");
    // This built-in medium sets a switch of its own besides the profile id.
    EXPECT_TRUE(state.print_options.cineon_print_space);
    expect_unchanged_outside(5, [&](State& s, int32_t index) { print.set_print_profile(s, index); });
}

TEST(ExpandControls, TheTwoModes) {
    const ExpandControls expand;
    EXPECT_EQ(expand.profile_items(), "Normal | Luma");
    EXPECT_EQ(expand.profile_count(), 2);
    State state;
    expand.set_expand_profile(state, 1);
    EXPECT_EQ(state.expand.value.mode, 1);
    expand.set_expand_profile(state, 0);
    EXPECT_EQ(state.expand.value.mode, 0);
    expect_unchanged_outside(2, [&](State& s, int32_t index) {
        // Runs after the helper has taken its first document, so the comparison also relies on a
        // default State having the same document as one with mode 0.
        s.expand.value.mode = 0;
        expand.set_expand_profile(s, index);
    });
}

TEST(OverscanControls, TheGateCatalogueAndTheFixedLists) {
    // Declared before the controls because their callback holds a reference to it.
    int resets = 0;
    const OverscanControls overscan([&] { ++resets; });
    EXPECT_EQ(overscan.gate_type_items(),
              "Super 8mm 1.33:1 | Standard 16mm 1.37:1 | Super 16mm 1.66:1 | Ultra 16mm 1.85:1 | Super 35mm 1.37:1 | "
              "Widescreen 35mm 1.85:1 | Ultra Panavision 65mm 2.76:1");
    EXPECT_EQ(overscan.gate_type_count(), 7);
    // Counted from 1: the default is the fifth item, which is gate_types()[4] in the next check.
    EXPECT_EQ(overscan.default_gate_type(), 5);
    EXPECT_EQ(overscan.gate_types()[4].id, "film_gates_academy_super_35mm_137");
    const auto& default_gate = *gate_repo()->get(default_gate_id_hash());
    // Has to hold before shapes[1] is read further down.
    ASSERT_EQ(overscan.gate_shapes().size(), default_gate.shapes.size());
    EXPECT_EQ(overscan.gate_shape_items(), "Neat Normal | Neat Sharp | Neat Rounded | OFF");
    EXPECT_EQ(overscan.default_gate_shape(), 1);
    EXPECT_EQ(overscan.perforation_mode_items(), "Negative | Positive | OFF");
    EXPECT_EQ(overscan.film_orientation_items(), "Vertical | Horizontal");
    EXPECT_EQ(overscan.default_perforation_mode(), 1);
    EXPECT_EQ(overscan.default_film_orientation(), 1);

    State state;
    // These setters take the pop-up's value, which starts at 1, and store what lies at value - 1:
    // type 1 is the first gate, shape 2 is shapes[1], perforation mode 3 is stored as 2 and
    // orientation 2 as 1.
    overscan.set_overscan_gate_type(state, 1);
    EXPECT_EQ(state.overscan.id, "film_gates_super_8mm_133");
    overscan.set_overscan_gate_shape(state, 2);
    EXPECT_EQ(state.overscan.gate_shape_id, default_gate.shapes[1].state.id);
    overscan.set_overscan_perforation_mode(state, 3);
    EXPECT_EQ(state.overscan.perforation_mode, 2);
    overscan.set_overscan_film_orientation(state, 2);
    EXPECT_EQ(state.overscan.film_orientation, 1);

    // The setters take the value itself: 0 names no item.
    for (const auto& set : std::vector<std::function<void(State&, int32_t)>>{
             [&](State&s, int32_t v) { overscan.set_overscan_gate_type(s, v); },
             [&](State&s, int32_t v) { overscan.set_overscan_gate_shape(s, v); },
             [&](State&s, int32_t v) { overscan.set_overscan_perforation_mode(s, v); },
             [&](State&s, int32_t v) { overscan.set_overscan_film_orientation(s, v); }}) {
        // A count of 0 makes the helper's last call pass 0 itself, next to the usual outside
        // values.
        expect_unchanged_outside(0, set);
    }
    // Seven gates take the values 1 to 7, so the first value past the end is 8.
    expect_unchanged_outside(8, [&](State& s, int32_t v) { overscan.set_overscan_gate_type(s, v); });

    // Every frame rendered with the overscan off resets the gate cache.
    overscan.set_overscan_enabled(state, true);
    EXPECT_TRUE(state.overscan.enabled);
    EXPECT_EQ(resets, 0);
    overscan.set_overscan_enabled(state, false);
    overscan.set_overscan_enabled(state, false);
    EXPECT_FALSE(state.overscan.enabled);
    // Two calls with false give two resets although the second changes nothing: the reset follows
    // each such call, not the switch from on to off.
    EXPECT_EQ(resets, 2);
}

// Another catalogue in the process-wide repository: its gates by tag, and a
// catalogue without the default gate.
TEST(OverscanControls, GatesByTagAndACatalogueWithoutTheDefaultGate) {
    // A copy with new tags on the first two gates; the other five keep theirs. load() then
    // replaces what the whole process sees through gate_repo().
    std::vector<OverscanBundleDefinition> definitions = overscan_bundle_definitions();
    definitions[0].tags = {7};
    definitions[1].tags = {8, 9};
    gate_repo()->load(definitions);
    // An empty filter lets every gate through.
    EXPECT_EQ(list_gate_definitions({}).size(), 7u);
    EXPECT_EQ(list_gate_definitions({9}), (std::vector<uint64_t>{fnv1a64(definitions[1].id)}));
    // One shared tag is enough: the first gate matches by 7 and the second by 8, though neither
    // has both.
    EXPECT_EQ(list_gate_definitions({7, 8}).size(), 2u);
    EXPECT_EQ(list_gate_definitions({1}).size(), 5u);

    // The default gate is the fifth in the full list, so these two leave it out. The default type
    // then falls back to item 1, and the shape list, which comes from the default gate, is empty.
    gate_repo()->load({definitions[0], definitions[1]});
    const OverscanControls overscan;
    EXPECT_EQ(overscan.gate_type_count(), 2);
    EXPECT_EQ(overscan.default_gate_type(), 1);
    EXPECT_EQ(overscan.gate_shape_count(), 0);
    EXPECT_EQ(overscan.gate_shape_items(), "");
    // Later tests in the same process would otherwise find only two gates. The checks above are
    // EXPECT and not ASSERT, so a failed one still lets the test get here.
    gate_repo()->load();
}

}  // namespace
}  // namespace vorlance::plugin
