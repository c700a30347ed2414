// Reading a look state document: the full current-version fixture field by
// field, the class-version gates, the failure texts, and hostile documents.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/state/StateReader.h"

#ifndef VORLANCE_STATE_FIXTURES
#error "VORLANCE_STATE_FIXTURES must name the fixture folder"
#endif

namespace vorlance {
namespace {

using json = nlohmann::ordered_json;

// The catalogue is built on the first call and shared by the whole test program, as a function's
// static is initialised once. Each caller gets a shared_ptr to the same const object, so a space
// the reader looked up and one a test looks up come from identical settings.
std::shared_ptr<const processor::StreamInput> lut_generator_catalogue() {
    static const auto catalogue = std::make_shared<const processor::video::StreamInputPlugin>(
        processor::video::StreamInputSettings{0, true, true});
    return catalogue;
}

// The file is read again on each call and its opening is not checked. A missing file gives an
// empty string, so the fault shows up later, as a failed load or as the exception of the JSON
// parser in fixture().
std::string fixture_text() {
    std::ifstream in(std::string(VORLANCE_STATE_FIXTURES) + "/state_v7.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each call returns a fresh document that a test may edit without touching another test's.
// ordered_json keeps the members in the order of the file, so an edited copy differs from the
// fixture only in the edit and in the layout of its text.
json fixture() {
    return json::parse(fixture_text());
}

// Loads a document into a default state.
Error load_text(State& state, const std::string& text) {
    // The state is filled in place and not reset here, so members the reader leaves alone keep
    // what the caller's state held. The tests rely on this to see defaults survive.
    std::istringstream in(text);
    return load_state(state, in, lut_generator_catalogue());
}

// The document goes through text again, so the reader's own parser handles it and not the library
// that edited it. The text therefore holds what that library prints: a double of 200.0 stays a
// number with a fraction.
Error load_json(State& state, const json& document) {
    return load_text(state, document.dump(4));
}

// Stored values are compared exactly, since both sides are the same decimal as a float. Only
// results of arithmetic are compared with EXPECT_FLOAT_EQ, which allows a few units in the last
// place.
TEST(StateReader, ReadsEveryFieldOfTheCurrentVersion) {
    State s;
    const Error error = load_text(s, fixture_text());
    // An Error converts to true when something failed. The assertion ends the test here, because
    // the checks below would otherwise report a long list of differences from a state that was
    // only partly read.
    ASSERT_FALSE(error) << error.message();

    EXPECT_FALSE(s.enabled);

    const auto& input = s.input;
    EXPECT_TRUE(input.enabled);
    EXPECT_FALSE(input.precision_half);
    EXPECT_FALSE(input.space_active);
    EXPECT_FALSE(input.camera.enabled);
    EXPECT_FALSE(input.camera.profile.normalize);
    EXPECT_EQ(input.camera.profile.id, "camera-profile-a");
    EXPECT_FALSE(input.camera.exposure.enabled);
    EXPECT_EQ(input.camera.exposure.compensation, 1.5f);
    EXPECT_EQ(input.camera.exposure.min, -2.f);
    EXPECT_EQ(input.camera.exposure.max, 2.5f);
    EXPECT_EQ(input.camera.exposure.delim, 8.f);
    EXPECT_TRUE(input.ca_reduction.enabled);
    EXPECT_EQ(input.ca_reduction.basic_size, 540.f);
    EXPECT_EQ(input.ca_reduction.amount.value, 25.f);
    EXPECT_EQ(input.ca_reduction.details.value, 75.f);
    EXPECT_EQ(input.wb.temperature.value, 50.f);
    // The stored value stays in the user's units and mapped() derives the working one. Temperature
    // runs from -100 .. 100 onto -0.8 .. 0.8, so 50 becomes 50 / 100 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ(input.wb.temperature.mapped(), 0.4f);
    EXPECT_EQ(input.wb.tint.value, -20.f);
    EXPECT_TRUE(input.developer.enabled);
    EXPECT_TRUE(input.developer.include);
    EXPECT_EQ(input.developer.contrast.value, 10.f);
    EXPECT_EQ(input.developer.midtone_point.value, 5.f);
    EXPECT_EQ(input.developer.color_contrast.value, 80.f);
    EXPECT_EQ(input.developer.color_boost.value, -30.f);

    EXPECT_FALSE(s.film.enabled);
    EXPECT_EQ(s.film.iso_index, 250.f);
    EXPECT_EQ(s.film.compression_impact.value, 70.f);
    // The output range is the record's own, whatever the file says.
    EXPECT_EQ(s.film.compression_impact.out_min, 0.f);
    EXPECT_EQ(s.film.compression_impact.out_max, 1.f);
    EXPECT_FALSE(s.film.compression_enabled);
    EXPECT_TRUE(s.film.compensate_paper);
    EXPECT_EQ(s.film.profile.id, "film-negative-b");

    const auto& expand = s.expand;
    EXPECT_FALSE(expand.enabled);
    EXPECT_TRUE(expand.auto_enabled);
    EXPECT_EQ(expand.blacks.value, 5.f);
    EXPECT_EQ(expand.whites.value, 95.f);
    EXPECT_EQ(expand.value.mode, 1);
    EXPECT_EQ(expand.value.impact, 0.5f);
    EXPECT_EQ(expand.clipping.low, 0.002f);
    EXPECT_EQ(expand.clipping.high, 0.003f);

    const auto& print = s.print_options;
    EXPECT_FALSE(print.enabled);
    EXPECT_EQ(print.print_density, 3.5f);
    EXPECT_EQ(print.exposure, 0.25f);
    EXPECT_EQ(print.tonal_contrast.value, 10.f);
    EXPECT_EQ(print.color_density.value, -10.f);
    EXPECT_EQ(print.saturation.value, 90.f);
    EXPECT_TRUE(print.print_film_emulation);
    EXPECT_EQ(print.print_model, 300);
    EXPECT_TRUE(print.cineon_print_space);
    EXPECT_TRUE(print.color_head.enabled);
    EXPECT_EQ(print.color_head.yellow.value, 1.f);
    EXPECT_EQ(print.color_head.magenta.value, 2.f);
    EXPECT_EQ(print.color_head.cyan.value, 3.f);
    EXPECT_EQ(print.color_head.preserve_exposure.value, 40.f);
    EXPECT_EQ(print.color_head.blending.mode, 4);
    EXPECT_EQ(print.color_head.blending.opacity.value, 60.f);
    EXPECT_TRUE(print.color_head.preserve_density);
    EXPECT_TRUE(print.color_head.colors_gang);
    EXPECT_FALSE(print.print_media.enabled);
    EXPECT_EQ(print.print_media.iso_index, 100.f);
    EXPECT_EQ(print.print_media.compression_impact.value, 30.f);
    EXPECT_TRUE(print.print_media.compression_enabled);
    EXPECT_TRUE(print.print_media.compensate_paper);
    EXPECT_EQ(print.print_media.profile.id, "print-media-c");
    EXPECT_TRUE(print.toning.enabled);
    EXPECT_EQ(print.toning.shadows.value, 11.f);
    EXPECT_EQ(print.toning.midtones.value, 12.f);
    EXPECT_EQ(print.toning.highlights.value, 13.f);

    const auto& grain = s.grain_options;
    EXPECT_FALSE(grain.enabled);
    EXPECT_EQ(grain.canvas_size.width, 4000.f);
    EXPECT_EQ(grain.canvas_size.height, 2000.f);
    EXPECT_EQ(grain.amount.value, 21.f);
    EXPECT_EQ(grain.shadows.value, 22.f);
    EXPECT_EQ(grain.midtones.value, 23.f);
    EXPECT_EQ(grain.highlights.value, 24.f);
    EXPECT_EQ(grain.color.value, 25.f);
    EXPECT_EQ(grain.cluster_size, 2.f);
    EXPECT_EQ(grain.rotation, 3.f);
    EXPECT_FALSE(grain.is_colored);
    EXPECT_FALSE(grain.is_clustered);
    EXPECT_EQ(grain.resolution_type, 2);
    EXPECT_EQ(grain.type, 1);
    // Only the values of the two fixed ranges come from the file.
    EXPECT_EQ(grain.scale.value, 12.f);
    EXPECT_EQ(grain.scale.min, 1.f);
    EXPECT_EQ(grain.scale.max, 48.f);
    EXPECT_EQ(grain.scale.out_max, 2.5f);
    EXPECT_EQ(grain.resolution_factor.value, 40.f);
    // This range runs backwards, from a min of 100 down to a max of 0. Code that clamps or maps a
    // range must not assume that min is the smaller end.
    EXPECT_EQ(grain.resolution_factor.min, 100.f);
    EXPECT_EQ(grain.resolution_factor.max, 0.f);

    const auto& bloom = s.bloom_options;
    EXPECT_TRUE(bloom.enabled);
    EXPECT_TRUE(bloom.mask_view.mode);
    EXPECT_EQ(bloom.mask_view.level, 0.5f);
    EXPECT_EQ(bloom.basic_size, 720.f);
    EXPECT_EQ(bloom.lights_mask_level.value, 90.f);
    EXPECT_EQ(bloom.edges_mask.edge_radius, 6.f);
    EXPECT_EQ(bloom.edges_mask.edge_width, 7.f);
    EXPECT_EQ(bloom.edges_mask.edge_strength, 8.f);
    EXPECT_EQ(bloom.edges_mask.details_radius.value, 45.f);
    EXPECT_EQ(bloom.bloom.thresholds.upper_value, 85.f);
    EXPECT_EQ(bloom.bloom.thresholds.min, 1.f);
    EXPECT_EQ(bloom.bloom.thresholds.max, 99.f);
    EXPECT_EQ(bloom.bloom.diffusion_amount.value, 65.f);
    EXPECT_EQ(bloom.bloom.brightness_amplify.value, 55.f);
    EXPECT_EQ(bloom.bloom.inverse_mask.edge_radius, 16.f);
    EXPECT_EQ(bloom.falloff.value, 35.f);
    EXPECT_EQ(bloom.saturation.value, 95.f);
    EXPECT_EQ(bloom.impact.value, 65.f);

    const auto& halation = s.halation_options;
    EXPECT_TRUE(halation.enabled);
    EXPECT_EQ(halation.basic_size, 900.f);
    EXPECT_TRUE(halation.mask_view.mode);
    EXPECT_EQ(halation.mask_view.level, 0.75f);
    EXPECT_EQ(halation.exposure.threshold.value, 70.f);
    EXPECT_EQ(halation.exposure.low.value, 10.f);
    EXPECT_EQ(halation.exposure.high.value, 90.f);
    EXPECT_EQ(halation.local_diffusion.value, 16.f);
    EXPECT_EQ(halation.hue.value, 51.f);
    EXPECT_EQ(halation.power.value, 41.f);
    EXPECT_EQ(halation.blue_compensation.value, 5.f);
    EXPECT_EQ(halation.global_diffusion.value, 14.f);
    EXPECT_EQ(halation.opacity.value, 81.f);
    EXPECT_EQ(halation.smoothness.value, 33.f);

    const auto& vignette = s.vignette_options;
    EXPECT_TRUE(vignette.enabled);
    EXPECT_EQ(vignette.mask_view.level, 0.25f);
    EXPECT_EQ(vignette.gradient[0].value, 40.f);
    EXPECT_EQ(vignette.gradient[1].value, 90.f);
    EXPECT_EQ(vignette.exposure.value, -0.5f);
    // The coordinates are centred on the frame: the vignette's host reference places the centre at
    // (coord + 1) / 2. These two give 0.625 across and 0.4375 down, and 0 would be the middle.
    EXPECT_EQ(vignette.position.coord[0], 0.25f);
    EXPECT_EQ(vignette.position.coord[1], -0.125f);
    EXPECT_TRUE(vignette.position.in_progress);
    EXPECT_EQ(vignette.ratio.value, 20.f);
    EXPECT_EQ(vignette.opacity.value, 85.f);

    const auto& breath = s.film_breath;
    EXPECT_TRUE(breath.enabled);
    EXPECT_FALSE(breath.include);
    EXPECT_EQ(breath.period, 4);
    EXPECT_EQ(breath.length, 48);
    EXPECT_EQ(breath.exposure.impact.value, 11.f);
    EXPECT_EQ(breath.exposure.impact.out_max, 0.2f);
    EXPECT_EQ(breath.contrast.impact.value, 12.f);
    EXPECT_EQ(breath.color.impact.value, 13.f);
    EXPECT_EQ(breath.impact.value, 90.f);

    const auto& weave = s.gate_weave;
    EXPECT_TRUE(weave.enabled);
    EXPECT_FALSE(weave.auto_zoom);
    EXPECT_EQ(weave.period, 5);
    EXPECT_EQ(weave.length, 30);
    EXPECT_EQ(weave.scale, 1.01f);
    EXPECT_EQ(weave.translate_x, 0.001f);
    EXPECT_EQ(weave.translate_y, -0.002f);
    EXPECT_EQ(weave.angle, 0.003f);
    EXPECT_EQ(weave.translate_curve_x.impact.value, 21.f);
    EXPECT_EQ(weave.translate_curve_y.impact.value, 22.f);
    EXPECT_EQ(weave.rotate.impact.value, 23.f);
    EXPECT_EQ(weave.impact.value, 80.f);

    const auto& output = s.output;
    EXPECT_TRUE(output.false_colors.enabled);
    EXPECT_FALSE(output.false_colors.scale_enabled);
    EXPECT_EQ(output.opacity.value, 75.f);
    EXPECT_FALSE(output.space_active);
    EXPECT_TRUE(output.clipping_colors.enabled);
    // The thresholds in the file are not read.
    EXPECT_FLOAT_EQ(output.clipping_colors.low, 5.f / 255.f);
    EXPECT_FLOAT_EQ(output.clipping_colors.high, 250.f / 255.f);

    const auto& e = s.export_options;
    EXPECT_EQ(e.options.resolution, 0);
    // The flags are joined into one condition, so a failure prints the whole expression and not
    // which flag was wrong. The next check uses "or" inside EXPECT_FALSE, which likewise demands
    // that each of its three flags is false.
    EXPECT_TRUE(e.enabled.grain && e.enabled.bloom && e.enabled.halation && e.enabled.vignette &&
                e.enabled.auto_expand && e.enabled.film_breath && e.enabled.gate_weave && e.enabled.film_damage &&
                e.enabled.overscan);
    EXPECT_FALSE(e.enabled.camera_profile || e.enabled.film_compression || e.enabled.developer);

    const auto& compression = s.film_compression;
    EXPECT_TRUE(compression.enabled);
    EXPECT_EQ(compression.impact.value, 61.f);
    EXPECT_EQ(compression.white_point.value, 110.f);
    EXPECT_EQ(compression.range.value, 31.f);
    EXPECT_EQ(compression.color_density.value, 51.f);

    const auto& damage = s.film_damage;
    EXPECT_TRUE(damage.enabled);
    EXPECT_EQ(damage.opacity.value, 90.f);
    EXPECT_EQ(damage.chromaticity.value, 80.f);
    EXPECT_EQ(damage.total_amount.value, 10.f);
    EXPECT_EQ(damage.period, 2);
    EXPECT_EQ(damage.length, 60);
    EXPECT_FALSE(damage.amount_jitter);
    EXPECT_TRUE(damage.freeze);
    EXPECT_TRUE(damage.period_jitter);
    const auto layers = damage.damage_types();
    // The size has to be asserted, not just expected, because the lines below index up to
    // layers[2] and would read past the end of a shorter list.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_FALSE(layers[0].enabled);
    EXPECT_EQ(layers[0].id, "dust");
    EXPECT_EQ(layers[0].amount.value, 8.f);
    EXPECT_EQ(layers[0].opacity.value, 70.f);
    EXPECT_EQ(layers[0].scale.value, 40.f);
    EXPECT_EQ(layers[0].size_balance.value, 30.f);
    EXPECT_EQ(layers[0].negative_balance.value, 20.f);
    EXPECT_EQ(layers[0].chromaticity.value, 60.f);
    EXPECT_EQ(layers[2].id, "scratches");
    EXPECT_EQ(layers[2].amount.value, 1.f);

    const auto& overscan = s.overscan;
    EXPECT_TRUE(overscan.enabled);
    EXPECT_EQ(overscan.id, "film_gates_super_8mm_133");
    EXPECT_EQ(overscan.gate_shape_id, "film_gate_neat_sharp");
    EXPECT_EQ(overscan.scale.value, 20.f);
    EXPECT_EQ(overscan.gate_defocus.value, 10.f);
    EXPECT_EQ(overscan.exposure, 0.5f);
    EXPECT_FALSE(overscan.static_gate);
    EXPECT_EQ(overscan.perforation_mode, 1);
    EXPECT_TRUE(overscan.flip);
    EXPECT_EQ(overscan.lens_zoom.value, 80.f);
    EXPECT_EQ(overscan.offset_x.value, 10.f);
    EXPECT_EQ(overscan.offset_y.value, -10.f);
    EXPECT_EQ(overscan.film_orientation, 1);
}

// The state file names the profile paths; later stages would open them. They
// are dropped, the claim that the profile exists with them, and every hash is
// the hash of its id whatever the file said.
TEST(StateReader, ProfileReferencesLoseTheirPaths) {
    State s;
    // The path is set before the load so that the test tells clearing from leaving alone: a reader
    // that merely skipped the key would pass on a default state but would keep this text.
    s.film.profile.local_path = "kept from before?";
    ASSERT_FALSE(load_text(s, fixture_text()));
    // The pointers lead into s, which outlives the loop. The three references sit in different
    // parts of the state, so the rule is checked for the camera, the film and the print media
    // alike.
    for (const states::CLutFile* ref :
         {&s.input.camera.profile, &s.film.profile, &s.print_options.print_media.profile}) {
        EXPECT_EQ(ref->local_path, "") << ref->id;
        EXPECT_EQ(ref->cache_dir_path, "") << ref->id;
        EXPECT_EQ(ref->storage_dir_path, "") << ref->id;
        EXPECT_EQ(ref->full_path(), "") << ref->id;
        EXPECT_FALSE(ref->is_exist) << ref->id;
        // The expected hash is computed from the id that was loaded, not taken from the fixture. A
        // changed hash function would alter both sides together, so this line holds the two in
        // step and does not pin a particular number.
        EXPECT_EQ(ref->id_hash, fnv1a64(ref->id)) << ref->id;
    }
}

TEST(StateReader, InputSpaceComesFromTheCatalogueById) {
    State s;
    ASSERT_FALSE(load_text(s, fixture_text()));
    const auto& catalogue = *lut_generator_catalogue();
    // The whole space is compared with the catalogue's entry, which shows that the id alone
    // selects it and that the remaining members are filled in from there.
    EXPECT_EQ(s.input.space, catalogue.get_space(catalogue.get_index_by_id("camera")));
    EXPECT_EQ(s.input.space.name, "Choose Camera");
    EXPECT_EQ(s.input.space.type, states::VRLN_Camera);

    json doc = fixture();
    // "space.id" is one flat key with a dot in its name, not a path into a nested object. Writing
    // doc[...]["space"]["id"] would add a member and leave the real key as it was.
    doc["state"]["input"]["space.id"] = "no_such_space";
    doc["state"]["input"]["space.type"] = 0;
    State unknown;
    ASSERT_FALSE(load_json(unknown, doc));
    // An index of -1 turned into size_t is the largest possible one and matches no entry, so
    // get_space answers with its fallback. An unknown id must end at that same fallback without
    // failing the load; the next two lines pin it as Rec.709.
    EXPECT_EQ(unknown.input.space, catalogue.get_space(static_cast<std::size_t>(-1)));
    EXPECT_EQ(unknown.input.space.id, "rec_709_g22");
    EXPECT_EQ(unknown.input.space.name, "Rec.709");
}

TEST(StateReader, RootMemberOfAnyNameOrAnArray) {
    State expected;
    ASSERT_FALSE(load_text(expected, fixture_text()));

    // The value starts as null and becomes an object at the first use of a string key, so "look"
    // is its only member. The reader has to enter the first root member without asking for its
    // name.
    json renamed;
    renamed["look"] = fixture()["state"];
    State from_renamed;
    ASSERT_FALSE(load_json(from_renamed, renamed));
    EXPECT_EQ(from_renamed.print_options.print_model, expected.print_options.print_model);
    EXPECT_EQ(from_renamed.overscan, expected.overscan);
    EXPECT_EQ(from_renamed.film_damage.damage_types(), expected.film_damage.damage_types());

    // json::array wraps the state as the only element. The reader enters that element just as it
    // enters the first member of a root object.
    json array = json::array({fixture()["state"]});
    State from_array;
    ASSERT_FALSE(load_json(from_array, array));
    EXPECT_EQ(from_array.grain_options.amount.value, expected.grain_options.amount.value);
}

TEST(StateReader, StateVersionGatesItsLaterParts) {
    // Version 5 knows neither film damage nor overscan: present keys are ignored.
    json doc = fixture();
    // The edit changes only the version number and leaves the later keys in place. A reader that
    // looked at which keys are present, and not at the version, would load them and fail the
    // checks below.
    doc["state"]["cereal_class_version"] = 5;
    State old;
    ASSERT_FALSE(load_json(old, doc));
    EXPECT_FALSE(old.film_damage.enabled);
    // The expected values come from a fresh State and not from literals, so the check stays right
    // when a default changes. What it holds is that the gated part is untouched, not what the part
    // contains.
    EXPECT_EQ(old.film_damage.damage_types(), State{}.film_damage.damage_types());
    EXPECT_EQ(old.overscan, State{}.overscan);
    EXPECT_TRUE(old.film_compression.enabled);  // version 2 on

    // Without them the document still loads.
    doc["state"].erase("film_damage");
    // A key the version does not cover is not asked for, so its absence is no error. In a document
    // of the current version a missing key fails the load, as the failure texts below show.
    doc["state"].erase("overscan");
    State trimmed;
    EXPECT_FALSE(load_json(trimmed, doc));

    // A version above the current one reads like the current one.
    json newer = fixture();
    // A larger number only has to pass the same "since" gates, so no error is raised for it. Such
    // a file loads as long as it still has the keys of the current version.
    newer["state"]["cereal_class_version"] = 9;
    State future;
    ASSERT_FALSE(load_json(future, newer));
    EXPECT_TRUE(future.overscan.enabled);
    EXPECT_EQ(future.film_damage.length, 60);
}

TEST(StateReader, PartVersionsGateTheirKeys) {
    json doc = fixture();
    // The reference stays good through the edits because they replace members that exist already.
    // ordered_json keeps members in a vector, so adding a key to doc["state"] could move its parts
    // and leave this reference dangling.
    auto& input = doc["state"]["input"];
    input["cereal_class_version"] = 2;  // reads "wb", not precision_half, space_active or developer
    input.erase("developer");
    // Despite its name this refers to print_options. Version 2 of that record ends before
    // print_media and toning; print_media is erased as well, to show that it is not asked for,
    // while toning stays and must be ignored.
    auto& developer_less = doc["state"]["print_options"];
    developer_less["cereal_class_version"] = 2;  // no print_media, no toning
    developer_less.erase("print_media");
    doc["state"]["grain_options"]["cereal_class_version"] = 1;  // no resolution keys, no type
    doc["state"]["output"]["cereal_class_version"] = 1;
    doc["state"]["output"]["false_colors"]["cereal_class_version"] = 1;
    doc["state"]["export_options"]["cereal_class_version"] = 2;
    doc["state"]["film_damage"]["cereal_class_version"] = 1;
    doc["state"]["overscan"]["cereal_class_version"] = 1;

    State s;
    const Error error = load_json(s, doc);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(s.input.wb.temperature.value, 50.f);
    // The fixture says false here, as the test of the current version shows, so true can only be
    // the default of a key that was not read. The checks below work the same way:
    // resolution_factor stays at 75 although the file says 40.
    EXPECT_TRUE(s.input.precision_half);
    EXPECT_TRUE(s.input.space_active);
    EXPECT_FALSE(s.input.developer.enabled);
    EXPECT_EQ(s.print_options.print_media.iso_index, 0.f);
    EXPECT_FALSE(s.print_options.toning.enabled);
    EXPECT_TRUE(s.print_options.cineon_print_space);
    EXPECT_EQ(s.grain_options.resolution_factor.value, 75.f);
    EXPECT_EQ(s.grain_options.type, 0);
    EXPECT_TRUE(s.output.space_active);
    EXPECT_FALSE(s.output.clipping_colors.enabled);
    EXPECT_TRUE(s.output.false_colors.scale_enabled);
    EXPECT_FALSE(s.export_options.enabled.film_damage);
    // The direction is the reverse of its neighbours: the file turns developer off and the default
    // is on, so true shows that the key was skipped. For film_damage and overscan the file says on
    // and the default is off.
    EXPECT_TRUE(s.export_options.enabled.developer);
    EXPECT_FALSE(s.export_options.enabled.overscan);
    EXPECT_TRUE(s.film_damage.amount_jitter);
    EXPECT_FALSE(s.film_damage.freeze);
    EXPECT_EQ(s.overscan.lens_zoom.value, 100.f);
    EXPECT_EQ(s.overscan.film_orientation, 0);
    // This value does come from the file. It shows that version 1 of overscan still reads its
    // first keys and that the gate does not drop the whole record.
    EXPECT_EQ(s.overscan.scale.value, 20.f);
}

// The file says false each time and the default is true. Versions 0 and 1 read the key and give
// false; version 2 passes over it and the default stays, which is why the expected value is simply
// version >= 2.
TEST(StateReader, DeveloperIncludeIsReadBelowVersionTwoOnly) {
    for (const unsigned version : {0u, 1u, 2u}) {
        json doc = fixture();
        auto& developer = doc["state"]["input"]["developer"];
        developer["cereal_class_version"] = version;
        developer["include"] = false;
        State s;
        ASSERT_FALSE(load_json(s, doc)) << version;
        EXPECT_EQ(s.input.developer.include, version >= 2) << version;
        EXPECT_TRUE(s.input.developer.enabled) << version;
    }
}

// This matters when members are reordered: whichever record of a type is read first has to carry
// the version, and later ones inherit it. Moving print_media ahead of film in the reading order
// would break existing files.
TEST(StateReader, AVersionIsReadFromTheFirstObjectOfItsTypeOnly) {
    // print_media has no key of its own and takes the version of "film".
    json doc = fixture();
    doc["state"]["film"]["cereal_class_version"] = 1;
    State s;
    ASSERT_FALSE(load_json(s, doc));
    EXPECT_FALSE(s.film.compensate_paper);
    // The fixture sets compensate_paper to true in both records. With version 1 taken over from
    // "film" the key is skipped here too, even though print_media itself was not edited.
    EXPECT_FALSE(s.print_options.print_media.compensate_paper);

    // Without a key in "film" the load fails, even with one in print_media.
    doc["state"]["film"].erase("cereal_class_version");
    // The edit goes on from the document above, so "film" now has no version at all. The one added
    // to print_media comes too late, since the reader asks for it at the first record of the type.
    doc["state"]["print_options"]["print_media"]["cereal_class_version"] = 3;
    State failed;
    const Error error = load_json(failed, doc);
    EXPECT_EQ(error.code(), 400);
    EXPECT_EQ(error.message(), "JSON Parsing failed - provided NVP (cereal_class_version) not found");
}

TEST(StateReader, DamageTypesResizeTheCatalogueLayers) {
    const auto catalogue_layers = State{}.film_damage.damage_types();
    ASSERT_EQ(catalogue_layers.size(), 3u);

    // Two elements, scratches first: two layers in the array's order, each
    // keeping the unserialised members of the catalogue layer at its position.
    json two = fixture();
    auto& list = two["state"]["film_damage"]["damage_types"];
    // Both elements are copied out before the list is assigned anew below; references into it
    // would be left pointing at replaced elements.
    json scratches = list[2];
    // The version belongs on the first element, and scratches now comes first. It is taken off
    // dust for the same reason, which gives the array the shape the reader expects: one version at
    // the front, none after it.
    scratches["cereal_class_version"] = 2;
    json dust = list[0];
    dust.erase("cereal_class_version");
    list = json::array({scratches, dust});
    State s2;
    ASSERT_FALSE(load_json(s2, two));
    const auto layers2 = s2.film_damage.damage_types();
    ASSERT_EQ(layers2.size(), 2u);
    EXPECT_EQ(layers2[0].id, "scratches");
    // Ids and amounts follow the file, but members the file does not store follow the position.
    // The layer called "scratches" therefore carries the flags of the catalogue's layer 0, and the
    // reader does not match layers by id.
    EXPECT_EQ(layers2[0].options, catalogue_layers[0].options);  // Dust's flags: warp and rotation on
    EXPECT_TRUE(layers2[0].options.random_warp);
    EXPECT_EQ(layers2[1].id, "dust");
    EXPECT_EQ(layers2[1].options, catalogue_layers[1].options);

    // Five elements: the two beyond the catalogue's start from the defaults.
    json five = fixture();
    auto& longer = five["state"]["film_damage"]["damage_types"];
    // This has to be a copy: push_back may move the array's storage, and a reference to longer[1]
    // would not survive it.
    json extra = longer[1];
    extra["id"] = "mould";
    longer.push_back(extra);
    longer.push_back(extra);
    State s5;
    ASSERT_FALSE(load_json(s5, five));
    const auto layers5 = s5.film_damage.damage_types();
    ASSERT_EQ(layers5.size(), 5u);
    EXPECT_FALSE(layers5[2].options.random_warp);  // the Scratches layer's own flags
    const states::PatchState defaults;
    // Layers 3 and 4 have no catalogue layer at their position, so their unstored members must
    // equal those of a default PatchState. Layer 2 above still has one and keeps its flags.
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(layers5[i].id, "mould");
        EXPECT_EQ(layers5[i].amount_factor, defaults.amount_factor);
        EXPECT_EQ(layers5[i].reference_size, defaults.reference_size);
        EXPECT_EQ(layers5[i].options, defaults.options);
    }

    // An empty array empties the list.
    json none = fixture();
    none["state"]["film_damage"]["damage_types"] = json::array();
    State s0;
    ASSERT_FALSE(load_json(s0, none));
    EXPECT_TRUE(s0.film_damage.damage_types().empty());
}

TEST(StateReader, OptionalMembers) {
    // A path key that is missing or not a string leaves nothing behind, as
    // every path does; "period_jitter" missing or unreadable becomes false.
    for (const json& path : {json(), json(5), json("x")}) {
        // A null json in the table is a marker for "remove the key" and is not itself written into
        // the document. The other two entries try a value of the wrong type and a path that is a
        // proper string.
        json doc = fixture();
        auto& profile = doc["state"]["film"]["profile"];
        if (path.is_null())
            profile.erase("local_path");
        else
            profile["local_path"] = path;
        State s;
        ASSERT_FALSE(load_json(s, doc)) << path.dump();
        EXPECT_EQ(s.film.profile.local_path, "");
    }
    // The number 1 is not taken as true: only a JSON boolean counts. The fixture holds true, so
    // false shows that the member was set and not left over.
    for (const json& jitter : {json(), json("yes"), json(1)}) {
        json doc = fixture();
        auto& damage = doc["state"]["film_damage"];
        if (jitter.is_null())
            damage.erase("period_jitter");
        else
            damage["period_jitter"] = jitter;
        State s;
        ASSERT_FALSE(load_json(s, doc)) << jitter.dump();
        EXPECT_FALSE(s.film_damage.period_jitter) << jitter.dump();
        // The neighbouring key still loads as true, so an unreadable period_jitter neither ends
        // the reading nor resets the rest of the record.
        EXPECT_TRUE(s.film_damage.freeze);
    }
}

TEST(StateReader, NumberTypes) {
    // An int member must be a JSON integer; a float member takes any number.
    json doc = fixture();
    doc["state"]["print_options"]["print_density"] = 4;
    State s;
    ASSERT_FALSE(load_json(s, doc));
    EXPECT_EQ(s.print_options.print_density, 4.f);

    // The double is printed as 200.0, and a number with a fraction part is no integer to the
    // reader even when its value is whole. The int member refuses it, while the float member above
    // takes the integer 4.
    doc["state"]["print_options"]["print_model"] = 200.0;
    const Error error = load_json(s, doc);
    EXPECT_EQ(error.code(), 400);
    EXPECT_EQ(error.message(), "rapidjson internal assertion failure: data_.f.flags & kIntFlag");

    // Beyond the float range a number becomes an infinity, not an undefined cast.
    json big = fixture();
    // The value fits a double but is far beyond the largest float, about 3.4e38. The reader must
    // handle that case itself, because a plain cast of an out-of-range double to float is
    // undefined in C++.
    big["state"]["gate_weave"]["scale"] = 1e300;
    State b;
    ASSERT_FALSE(load_json(b, big));
    EXPECT_TRUE(std::isinf(b.gate_weave.scale));
}

// The failure texts of the usual faults: each is Error 400 with the text.
TEST(StateReader, FailureTexts) {
    struct Case {
        const char* what;
        std::string text;  // the document; empty means: edit the fixture
        // A plain function pointer is enough because the lambdas in the table capture nothing. An
        // edit that needs a local variable would not convert to this type.
        void (*edit)(json&);
        const char* message;
    };
    // Broken JSON and a number at the root share one text, so the message does not tell them
    // apart. The period of 4294967296 is 2 to the 32nd, too large for an int, and fails with the
    // same text as a fraction would. The gradient and the coordinate hold two numbers each, so
    // with one left the reader runs out of elements.
    const Case cases[] = {
        {"not JSON", "{\"state\": ", nullptr, "rapidjson internal assertion failure: IsObject()"},
        {"empty input", " ", nullptr, "rapidjson internal assertion failure: IsObject()"},
        {"a number at the root", "42", nullptr, "rapidjson internal assertion failure: IsObject()"},
        {"a root without members", "{}", nullptr, "No more objects in input"},
        {"an empty root array", "[]", nullptr, "No more objects in input"},
        {"missing key", "", [](json& d) { d["state"]["expand"].erase("auto_enabled"); },
         "JSON Parsing failed - provided NVP (auto_enabled) not found"},
        {"missing state version", "", [](json& d) { d["state"].erase("cereal_class_version"); },
         "JSON Parsing failed - provided NVP (cereal_class_version) not found"},
        {"bool of another type", "", [](json& d) { d["state"]["enabled"] = 1; },
         "rapidjson internal assertion failure: IsBool()"},
        {"int out of range", "", [](json& d) { d["state"]["film_breath"]["period"] = 4294967296LL; },
         "rapidjson internal assertion failure: data_.f.flags & kIntFlag"},
        {"negative id_hash", "", [](json& d) { d["state"]["film"]["profile"]["id_hash"] = -1; },
         "rapidjson internal assertion failure: data_.f.flags & kUint64Flag"},
        {"float as text", "", [](json& d) { d["state"]["print_options"]["exposure"] = "0.5"; },
         "rapidjson internal assertion failure: IsNumber()"},
        {"string as number", "", [](json& d) { d["state"]["overscan"]["id"] = 5; },
         "rapidjson internal assertion failure: IsString()"},
        {"record as number", "", [](json& d) { d["state"]["bloom_options"] = 3; },
         "rapidjson internal assertion failure: IsObject()"},
        {"range as string", "", [](json& d) { d["state"]["halation_options"]["hue"] = "50"; },
         "rapidjson internal assertion failure: IsObject()"},
        {"damage_types an object", "", [](json& d) { d["state"]["film_damage"]["damage_types"] = json::object(); },
         "rapidjson internal assertion failure: IsArray()"},
        {"gradient of one", "", [](json& d) { d["state"]["vignette_options"]["gradient"].erase(1); },
         "No more objects in input"},
        {"coord of one", "", [](json& d) { d["state"]["vignette_options"]["position"]["coord"] = {0.5}; },
         "No more objects in input"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // An edit takes precedence over the text: the fixture is changed and its output replaces
        // the empty string. A case with neither would load an empty document.
        if (c.edit) {
            json doc = fixture();
            c.edit(doc);
            text = doc.dump();
        }
        State s;
        const Error error = load_text(s, text);
        EXPECT_EQ(error.code(), 400) << c.what;
        EXPECT_EQ(error.message(), c.message) << c.what;
    }
}

// Documents built to break the reader: each fails with a clear Error 400 or
// loads without its paths; none may crash or exhaust memory.
TEST(StateReader, HostileDocuments) {
    struct Case {
        const char* what;
        std::string text;
        // Only a part of the message is compared, which leaves the limits and the surrounding
        // words free to change. An empty part has a meaning of its own: the document must load.
        const char* message_part;
    };
    json many = fixture();
    many["state"]["film_damage"]["damage_types"] = json::array();
    // The elements are empty objects and would fail on their first key. That the message names the
    // count shows that the size is checked before any element is read or any layer is made for it.
    for (int i = 0; i < 100000; ++i) many["state"]["film_damage"]["damage_types"].push_back(json::object());
    json wrong_element = fixture();
    wrong_element["state"]["film_damage"]["damage_types"][1] = "dust";
    json nested = fixture();
    // The 60 arrays sit inside the root, state and output objects, which makes 63 levels, and the
    // depth limit must admit that. The unknown key "extra" is passed over and the document loads.
    nested["state"]["output"]["extra"] = json::parse(std::string(60, '[') + std::string(60, ']'));

    // Brackets inside a string are text and do not count as depth, so the second case gets past
    // the depth check and fails because "state" is no object. The string of
    // max_state_document_bytes already fills the limit, and the 13 characters around it push the
    // document over.
    const Case cases[] = {
        {"deep nesting", std::string(200000, '[') + std::string(200000, ']'), "nested deeper than"},
        {"deep nesting in a string is fine until parsed", "{\"state\": \"" + std::string(100000, '[') + "\"}",
         "IsObject()"},
        {"too large", "{\"state\": \"" + std::string(max_state_document_bytes, 'x') + "\"}", "larger than"},
        {"a hundred thousand damage layers", many.dump(), "damage_types holds 100000 entries"},
        {"a damage layer of another type", wrong_element.dump(), "IsObject()"},
        {"deep but allowed unknown member", nested.dump(), ""},
    };
    for (const auto& c : cases) {
        State s;
        const Error error = load_text(s, c.text);
        if (*c.message_part == '\0') {
            EXPECT_FALSE(error) << c.what << ": " << error.message();
            continue;
        }
        EXPECT_EQ(error.code(), 400) << c.what;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos) << c.what << ": " << error.message();
    }

    // Without a catalogue the load cannot complete the input space.
    State s;
    std::istringstream in(fixture_text());
    // A missing catalogue has to come back as an Error and must not be dereferenced. The fixture
    // itself is unchanged, so nothing else in this load can be at fault.
    const Error error = load_state(s, in, nullptr);
    EXPECT_EQ(error.code(), 400);
}

// Numbers written with an exponent or a long fraction: a zero of any exponent
// or length is zero (the parser's own conversion is not defined for a zero
// significand, the reader hands it a plain 0 or 0.0), and everything else is
// read as the parser reads it.
TEST(StateReader, NumbersWithExponents) {
    struct Case {
        const char* number;
        bool loads;
        // The value is looked at only when the number loads; in the rows that must fail it is a
        // filler.
        float tint;
    };
    // 00e39, 0.e39, 0e and -e39 are not numbers in JSON's grammar, and a zero must not be accepted
    // by way of its shortcut when its spelling is wrong. 1e400 is spelled correctly but lies
    // beyond a double, so it is refused, unlike 1e300, which fits a double and becomes an infinity
    // only as a float.
    const Case cases[] = {
        {"0e39", true, 0.f},
        {"-0.000e-330", true, 0.f},
        {"0.0E+400", true, 0.f},
        {"1e1", true, 10.f},
        {"-2.5e-1", true, -0.25f},
        {"00e39", false, 0.f},
        {"0.e39", false, 0.f},
        {"0e", false, 0.f},
        {"-e39", false, 0.f},
        {"1e400", false, 0.f},
        // Long zeros without an exponent take the same precise conversion.
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000", true, 0.f},
        {"-0.0000000000000000000000000000000000000000000000000000000000000000000000000000", true, -0.f},
        {"0.0", true, 0.f},
    };
    // The number is swapped in the text because the JSON library would rewrite it in its own form
    // and lose the spelling under test. The marker depends on the exact spacing of the fixture, so
    // reformatting that file ends the test at the assertion below.
    const std::string marker = "\"tint\": {\"value\": -20.0";
    const std::string original = fixture_text();
    const std::size_t at = original.find(marker);
    ASSERT_NE(at, std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::string text = original;
        // The marker stops right after the old number, so whatever follows it in the file stays
        // and closes the object around the new one.
        text.replace(at, marker.size(), "\"tint\": {\"value\": " + std::string(c.number));
        State s;
        const Error error = load_text(s, text);
        EXPECT_EQ(!error, c.loads) << error.message();
        if (c.loads) {
            // A negative zero compares equal to a positive one, so the row with -0.f checks that
            // the number loads as zero but not that its sign is kept.
            EXPECT_EQ(s.input.wb.tint.value, c.tint);
            EXPECT_EQ(s.input.wb.temperature.value, 50.f);
        }
    }
}

// Every member of the fixture replaced by every other kind of JSON value, and
// the document cut short at many places: each load returns, either loaded or
// with Error 400, and a load that succeeds still carries no profile paths.
TEST(StateReader, EveryMemberOfEveryTypeFailsCleanly) {
    const json original = fixture();
    const json replacements[] = {json(),        json(true),          json(-7),      json(2.5), json("text"),
                                 json::array(), json::array({1, 2}), json::object()};
    // The list takes in objects and arrays as well as plain values, despite its name. Replacing a
    // container swaps out everything below it at once.
    std::vector<json::json_pointer> leaves;
    // A lambda cannot name itself, so it receives itself as the argument self. The return type has
    // to be written out, because the recursive call would otherwise use it before it is deduced.
    const auto walk = [&](const auto& self, const json& node, const json::json_pointer& at) -> void {
        if (at != json::json_pointer()) leaves.push_back(at);
        if (node.is_object())
            for (const auto& [key, value] : node.items()) self(self, value, at / key);
        else if (node.is_array())
            for (std::size_t i = 0; i < node.size(); ++i) self(self, node[i], at / i);
    };
    walk(walk, original, json::json_pointer());
    // The floor guards the walk itself: if it stopped early, the loops below would pass after
    // trying almost nothing. With eight replacements for each place it means more than 2400 loads.
    ASSERT_GT(leaves.size(), 300u);

    int loaded = 0;
    for (const auto& at : leaves) {
        for (const auto& replacement : replacements) {
            // Every load starts from an untouched copy, so one replacement is in force at a time
            // and a failure message names the place that caused it.
            json doc = original;
            doc[at] = replacement;
            State s;
            const Error error = load_json(s, doc);
            if (error) {
                EXPECT_EQ(error.code(), 400) << at.to_string();
                EXPECT_FALSE(error.message().empty()) << at.to_string();
                continue;
            }
            ++loaded;
            EXPECT_EQ(s.film.profile.full_path(), "") << at.to_string();
            EXPECT_EQ(s.input.camera.profile.full_path(), "") << at.to_string();
        }
    }
    // If no altered document loaded, the path checks above would never have run and the test would
    // pass without them.
    EXPECT_GT(loaded, 0);

    const std::string text = fixture_text();
    // The cuts fall at 0, 97, 194 and so on, which lands them inside keys, numbers and strings
    // alike without loading once per character. The first one is the empty document.
    for (std::size_t cut = 0; cut < text.size(); cut += 97) {
        State s;
        EXPECT_EQ(load_text(s, text.substr(0, cut)).code(), 400) << cut;
    }
}

}  // namespace
}  // namespace vorlance
